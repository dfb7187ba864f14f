#include "Pontil/platform/linux/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace pontil {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Job job) {
    QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

void QtMainQueue::schedule(std::chrono::milliseconds delay, Job job) {
    QObject* context = context_.get();
    auto arm = [context, delay, job = std::move(job)]() mutable {
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer, context,
                           std::move(job));
    };
    // A timer belongs to the thread that starts it, so other threads hand the
    // arming to the main thread first.
    if (QThread::currentThread() == context->thread()) {
        arm();
    } else {
        QMetaObject::invokeMethod(context, std::move(arm), Qt::QueuedConnection);
    }
}

}  // namespace pontil
