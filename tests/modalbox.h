#pragma once
// Answers a modal box that the code under test is about to open, from inside
// the box's own event loop. A box need not take the first answer: on a busy
// machine it may not be up yet, or a file box may fill its list late over the
// name typed into it. So the answer is given again on every tick for as long
// as the box is shown. A box still up at the deadline is closed, so that the
// call that opened it returns, and done() then says the test failed.
//
//     AnswerBox<QMessageBox> cancel([](QMessageBox* box) { box->reject(); });
//     dialogs.messageBox(...);
//     QVERIFY2(cancel.done(), qPrintable(cancel.why()));

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

template <typename Box>
class AnswerBox {
public:
    // `answer` runs on every tick while the box is shown, so it must be safe to
    // repeat: set a field rather than type more into it, collect afresh.
    explicit AnswerBox(std::function<void(Box*)> answer, int deadlineMs = 30000, int everyMs = 20)
        : answer_(std::move(answer))
        , deadlineMs_(deadlineMs)
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(everyMs);
    }
    AnswerBox(const AnswerBox&) = delete;
    AnswerBox& operator=(const AnswerBox&) = delete;

    // A box was shown and has gone again, before the deadline.
    bool done() const { return seen_ && (!box_ || !box_->isVisible()) && !late_; }
    int answers() const { return answers_; }
    QString why() const
    {
        if (late_)
            return u"the box was still up after %1 ms of answers, %2 of them"_qs.arg(deadlineMs_).arg(answers_);
        if (!seen_)
            return u"no box was shown"_qs;
        return box_ && box_->isVisible() ? u"the box is still up"_qs : QString();
    }

private:
    // The box of this kind that is shown, if any.
    static Box* shown()
    {
        if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget()); box && box->isVisible())
            return box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<Box*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }

    // A box the box itself opened over it ("File not found"), which would
    // keep it from taking the next answer.
    static QDialog* over(QWidget* box)
    {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == box)
            return nullptr;
        for (QWidget* up = top->parentWidget(); up; up = up->parentWidget())
            if (up == box)
                return qobject_cast<QDialog*>(top);
        return nullptr;
    }

    void tick()
    {
        if (!box_ || !box_->isVisible()) {
            box_ = nullptr;
            if (seen_) {
                timer_.stop();  // answered and gone
                return;
            }
            box_ = shown();
            if (!box_) {
                if (clock_.elapsed() > deadlineMs_)
                    timer_.stop();  // none came: done() says so
                return;
            }
            seen_ = true;
            clock_.restart();  // the deadline runs from the box's showing
        }
        if (QDialog* extra = over(box_)) {
            extra->reject();
            return;
        }
        if (clock_.elapsed() > deadlineMs_) {
            late_ = true;
            timer_.stop();
            if (auto* dialog = qobject_cast<QDialog*>(box_.data()))
                dialog->done(QDialog::Rejected);
            else
                box_->close();
            return;
        }
        // Given from the event loop rather than from this tick: an answer
        // that opens a box of its own ("File not found") would otherwise
        // hold this timer until that box is gone.
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, &timer_, [this, box = box_] {
            pending_ = false;
            if (box && box->isVisible()) {
                ++answers_;
                answer_(box);
            }
        });
    }

    std::function<void(Box*)> answer_;
    int deadlineMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<Box> box_;
    bool seen_ = false;
    bool late_ = false;
    bool pending_ = false;
    int answers_ = 0;
};
