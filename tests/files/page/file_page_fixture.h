// A file page in a plain window over the suite's sshd, the way the main
// window puts it in its content area: the home's store with the server
// stored once (root with its key, unless a suite stores another record),
// the page made by makePage(), and both closed after each test.
#pragma once

#include <QVBoxLayout>

#include <memory>
#include <string>

#include "files/page/file_page.h"
#include "files/page/remote_file_browser.h"
#include "files_ui_fixture.h"

namespace vx::test {

class FilePageFixture : public FilesUiFixture {
protected:
    void SetUp() override {
        FilesUiFixture::SetUp();
        if (IsSkipped()) return;
        store_ = openHomeStore();
        ASSERT_TRUE(store_);
        record_ = storeServer();
        window_.resize(1200, 800);
        new QVBoxLayout(&window_);
    }
    void TearDown() override {
        setConfirmInterceptor({});
        if (page_) page_->close();
        if (home_) settleBackgroundWork();
        page_.reset();
        if (store_) (void)store_->close();
        FilesUiFixture::TearDown();
    }
    // The record the page is for.
    virtual Server storeServer() { return storeRootServer(*store_, "files"); }

    // A new page for the record in the window (the one before closed);
    // not started yet.
    void makePage() {
        if (page_) page_->close();
        page_.reset();
        page_ = std::make_unique<FilePage>(&window_, *store_, record_);
        window_.layout()->addWidget(page_->root());
    }
    RemoteFileBrowser& browser() { return page_->browser(); }
    std::string status() { return browser().statusLabel()->text().toStdString(); }

    std::unique_ptr<Store> store_;
    Server record_;
    std::unique_ptr<FilePage> page_;
};

}  // namespace vx::test
