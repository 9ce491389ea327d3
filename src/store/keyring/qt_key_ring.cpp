#include "store/keyring/qt_key_ring.h"

#include <qt6keychain/keychain.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

namespace vx {
namespace {

// Long enough for the user to answer an unlock prompt of the desktop.
constexpr auto kJobTimeout = std::chrono::seconds(120);

bool onMainThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

// QtKeychain's jobs (and any Qt event loop) need an application object.
Status ensureApplication() {
    if (QCoreApplication::instance()) return {};
    if (!onMainThread()) return fail(ErrorCode::Crypto, "key ring needs a Qt application");
    static int argc = 1;
    static char name[] = "vexarin";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the rest of the process
    return {};
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QByteArray data;
};

// Every key ring job runs on this one thread. QtKeychain queues its jobs
// in a singleton that breaks (use after free) when jobs finish on several
// threads, and callers here may be the GUI thread or any background task.
class KeyRingThread {
public:
    static Result<KeyRingThread*> instance() {
        static std::mutex mu;
        static KeyRingThread* self = nullptr;
        std::lock_guard lock(mu);
        if (self) return self;
        VX_TRY_VOID(ensureApplication());
        self = new KeyRingThread();  // lives for the rest of the process
        return self;
    }

    // Starts the job `make` builds on the key ring thread and waits for it.
    Result<JobOutcome> run(std::function<QKeychain::Job*()> make, const char* what) {
        auto done = std::make_shared<std::promise<JobOutcome>>();
        auto outcome = done->get_future();
        QMetaObject::invokeMethod(
            context_,
            [make, done] {
                QKeychain::Job* job = make();  // deletes itself after finishing
                QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
                    JobOutcome o{j->error(), j->errorString(), {}};
                    if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) o.data = r->binaryData();
                    done->set_value(std::move(o));
                });
                job->start();
            },
            Qt::QueuedConnection);
        if (outcome.wait_for(kJobTimeout) != std::future_status::ready)
            return fail(ErrorCode::Crypto, std::string("key ring ") + what + ": no answer");
        return outcome.get();
    }

private:
    KeyRingThread() {
        thread_.setObjectName("keyring");
        thread_.start();
        context_ = new QObject();
        context_->moveToThread(&thread_);
        // Stop with the application, before Qt tears down what the thread uses.
        qAddPostRoutine([] {
            if (auto self = instance(); self) {
                (*self)->thread_.quit();
                (*self)->thread_.wait();
            }
        });
    }

    QThread thread_;
    QObject* context_ = nullptr;
};

Error jobError(const char* what, const JobOutcome& o) {
    return Error(ErrorCode::Crypto, std::string("key ring ") + what + ": " + o.message.toStdString() + " (error " +
                                        std::to_string(static_cast<int>(o.error)) + ")");
}

}  // namespace

Result<std::optional<DataKey>> QtKeyRing::read() {
    KeyRingThread* t = VX_TRY(KeyRingThread::instance());
    QString service = QString::fromStdString(service_), entry = QString::fromStdString(entry_);
    JobOutcome o = VX_TRY(t->run(
        [service, entry] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(entry);
            return job;
        },
        "read"));
    if (o.error == QKeychain::EntryNotFound) return std::optional<DataKey>();
    if (o.error != QKeychain::NoError) return std::unexpected(jobError("read", o));
    DataKey key{};
    if (static_cast<size_t>(o.data.size()) != key.size())
        return fail(ErrorCode::Crypto, "key ring entry " + entry_ + " is damaged");
    std::memcpy(key.data(), o.data.constData(), key.size());
    o.data.fill('\0');
    return std::optional<DataKey>(key);
}

Status QtKeyRing::write(const DataKey& key) {
    KeyRingThread* t = VX_TRY(KeyRingThread::instance());
    QString service = QString::fromStdString(service_), entry = QString::fromStdString(entry_);
    QByteArray data(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
    JobOutcome o = VX_TRY(t->run(
        [service, entry, data] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(entry);
            job->setBinaryData(data);
            return job;
        },
        "write"));
    data.fill('\0');
    if (o.error != QKeychain::NoError) return std::unexpected(jobError("write", o));
    return {};
}

Status QtKeyRing::remove() {
    KeyRingThread* t = VX_TRY(KeyRingThread::instance());
    QString service = QString::fromStdString(service_), entry = QString::fromStdString(entry_);
    JobOutcome o = VX_TRY(t->run(
        [service, entry] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(entry);
            return job;
        },
        "delete"));
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound) return std::unexpected(jobError("delete", o));
    return {};
}

}  // namespace vx
