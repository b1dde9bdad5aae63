#pragma once

// A recorder for a signal sent from another thread. QSignalSpy appends on the sending thread,
// so a test that reads it meanwhile races with the sender; this one receives through a queued
// connection, on the thread that made it, whenever that thread processes events.

#include <vector>

#include <QObject>

namespace velkor::test {

template <class Value>
class QueuedSpy {
public:
    template <class Sender, class Signal>
    QueuedSpy(const Sender *sender, Signal signal) {
        QObject::connect(
            sender, signal, &receiver_, [this](const Value &value) { values_.push_back(value); }, Qt::QueuedConnection);
    }
    QueuedSpy(const QueuedSpy &) = delete;
    QueuedSpy &operator=(const QueuedSpy &) = delete;

    int count() const { return int(values_.size()); }
    Value first() const { return values_.front(); }
    Value last() const { return values_.back(); }

private:
    QObject receiver_;
    std::vector<Value> values_;
};

}  // namespace velkor::test
