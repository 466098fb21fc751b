// SPDX-License-Identifier: MIT
// TThreadProcess: the worker thread and its side of the Host seam.
#include "ui/thread_process.h"

#include <QMutexLocker>

#include "ui/shown_text.h"

namespace vur {

TThreadProcess::TThreadProcess(TOperationRequest request, QObject* parent)
    : QThread(parent), OperationRequest(std::move(request)) {}

TThreadProcess::~TThreadProcess() {
    // The window waits for the end before it lets go of the thread; this is
    // the last guard against destroying a running thread.
    Cancel();
    wait();
}

void TThreadProcess::run() {
    OperationResult = RunOperation(OperationRequest, *this);
}

QString TThreadProcess::TakeStatus() {
    StatusPosted.store(false);
    QMutexLocker lock(&StatusLock);
    return StatusText;
}

void TThreadProcess::TakeProgress(qint64& done, qint64& total) {
    ProgressPosted.store(false);
    done = ProgressDone.load();
    total = ProgressTotal.load();
}

void TThreadProcess::Status(const std::string& text) {
    for (const char* begun : {"Adding ", "Extracting ", "Testing "})
        if (text.rfind(begun, 0) == 0) EntryCount.fetch_add(1);
    {
        QMutexLocker lock(&StatusLock);
        StatusText = ShownText(text);
    }
    // One signal in flight at a time; the window reads the newest text.
    if (!StatusPosted.exchange(true)) emit StatusPending();
}

void TThreadProcess::Warning(const std::string& text) {
    if (CancelFlag.load()) return;
    emit WarningRequested(ShownText(text));
}

bool TThreadProcess::AskOverwrite(const std::string& question) {
    if (CancelFlag.load()) return false;
    bool yes = false;
    emit OverwriteRequested(ShownText(question), &yes);
    return yes;
}

void TThreadProcess::Progress(int64_t done, int64_t total) {
    ProgressDone.store(done);
    ProgressTotal.store(total);
    if (!ProgressPosted.exchange(true)) emit ProgressPending();
}

TCompressionSettings TThreadProcess::CurrentSettings(const TCompressionSettings& start) {
    const int method = LiveMethod.load();
    if (method < 0) return start;
    return TCompressionSettings{method, LiveFilters.load()};
}

void TThreadProcess::SetSettings(const TCompressionSettings& s) {
    LiveFilters.store(s.UseFilters);
    LiveMethod.store(s.MethodIndex);
}

}  // namespace vur
