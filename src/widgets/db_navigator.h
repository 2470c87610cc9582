// The record navigator of a section: ten buttons that move through, change
// and store the rows of one dataset.
#pragma once

#include "data/dataset.h"
#include "platform/messages.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace widgets {

// Record navigator with the ten standard buttons.
class DBNavigator : public QWidget {
    Q_OBJECT
  public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    DBNavigator(platform::Messages& messages, QWidget* parent = nullptr);
    void bind(data::Dataset* dataset);
    QToolButton* button(Button b) const { return buttons_[b]; }
    void click(Button b);

  private:
    void updateButtons();
    platform::Messages& messages_;
    QPointer<data::Dataset> dataset_;
    QToolButton* buttons_[10] = {};
};

} // namespace widgets
