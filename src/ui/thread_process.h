// SPDX-License-Identifier: MIT
// TThreadProcess: one operation on its own thread, reporting to the window through signals.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

#include "core/worker.h"

namespace vur {

// Runs RunOperation on its own thread. Status and progress reach the window
// through queued signals, coalesced so that a fast operation cannot flood the
// window's event queue; Warning and AskOverwrite block the worker until the
// window has answered (connect them with Qt::BlockingQueuedConnection).
// Texts reach the window with their control characters escaped. The
// object lives on the window's thread; Result is valid after finished().
class TThreadProcess : public QThread, public Host {
    Q_OBJECT
public:
    explicit TThreadProcess(TOperationRequest request, QObject* parent = nullptr);
    ~TThreadProcess() override;

    const TOperationRequest& Request() const { return OperationRequest; }
    const TOperationResult& Result() const { return OperationResult; }

    // Any thread: asks the worker to stop at its next check.
    void Cancel() { CancelFlag.store(true); }
    bool Cancelling() const { return CancelFlag.load(); }

    // Window thread: the latest status text and progress (clear the pending mark).
    QString TakeStatus();
    void TakeProgress(qint64& done, qint64& total);
    // Entries begun so far (each "Adding", "Extracting" or "Testing" status).
    qint64 EntriesBegun() const { return EntryCount.load(); }

    // Host, called on the worker thread.
    void Status(const std::string& text) override;
    void Warning(const std::string& text) override;
    bool AskOverwrite(const std::string& question) override;
    void Progress(int64_t done, int64_t total) override;
    bool CancelRequested() override { return CancelFlag.load(); }
    TCompressionSettings CurrentSettings(const TCompressionSettings& start) override;

    // Any thread: settings committed while the operation runs apply to the
    // files added after the change.
    void SetSettings(const TCompressionSettings& s);

signals:
    // Something new to show: read it with TakeStatus / TakeProgress.
    void StatusPending();
    void ProgressPending();
    // Blocking: the slot shows the box and returns when it is answered.
    void WarningRequested(const QString& text);
    void OverwriteRequested(const QString& question, bool* yes);

protected:
    void run() override;

private:
    TOperationRequest OperationRequest;
    TOperationResult OperationResult;
    std::atomic<bool> CancelFlag{false};
    std::atomic<int> LiveMethod{-1};  // -1: the request's own settings
    std::atomic<bool> LiveFilters{true};
    QMutex StatusLock;
    QString StatusText;
    std::atomic<bool> StatusPosted{false};
    std::atomic<qint64> ProgressDone{0};
    std::atomic<qint64> ProgressTotal{0};
    std::atomic<bool> ProgressPosted{false};
    std::atomic<qint64> EntryCount{0};
};

}  // namespace vur
