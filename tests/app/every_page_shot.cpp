// Screenshots of every page for every stored server, in the real main
// window, for a person to look at (run by hand under Xvfb):
//
//   XDG_CONFIG_HOME=DIR QT_QPA_PLATFORM=xcb
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/app/every_page_shot OUTDIR [WIDTHxHEIGHT]
//
// The store of XDG_CONFIG_HOME (fill it with `vexarinctl servers add`)
// gives the servers; each page gets a few seconds to load before the grab
// "OUTDIR/<server>-<page>.png".
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include "app/cloud_ui.h"
#include "app/page_registry.h"
#include "store/keyring/qt_key_ring.h"
#include "store/store.h"
#include "terminal/page/ssh_page.h"
#include "ui/app_identity.h"

namespace {

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Outside exec() nothing runs deleteLater(): do it as the loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: every_page_shot OUTDIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    vx::useSystemKeyRing();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QSize size(1400, 900);
    if (argc > 2) {
        const QStringList wh = QString::fromLocal8Bit(argv[2]).split('x');
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    auto store = vx::Store::open();
    if (!store) {
        std::fprintf(stderr, "store: %s\n", store.error().message.c_str());
        return 1;
    }
    {
        vx::PageRegistry pages = vx::builtinPages();
        pages[vx::PageKind::Ssh] = vx::makeSshPage;
        vx::CloudUI ui(app, **store, std::move(pages));
        ui.window()->resize(size);
        ui.window()->show();
        pump(3000);  // the first status checks
        auto servers = ui.loadServers();
        if (!servers) return 1;
        for (const vx::Server& server : *servers) {
            ui.handleServerSelection(server);
            for (const vx::PageInfo& page : vx::pageTable()) {
                ui.showPage(page.kind);
                pump(page.kind == vx::PageKind::Ssh ? 5000 : 3500);
                const QString name = QString::fromStdString(server.friendlyName.empty() ? server.host : server.friendlyName);
                const QString file = out + "/" + name + "-" + page.id + ".png";
                ui.window()->grab().save(file);
                std::printf("%s\n", file.toLocal8Bit().constData());
            }
        }
        ui.window()->close();
        pump(500);
    }
    (void)(*store)->close();
    return 0;
}
