// Clicking a button that shows a modal window: the test looks at the window while it is up, then
// closes it so that the click returns.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace tessoral_test {

// Clicks `button`; the modal window it opens is handed to `inspect` and closed.
template <typename Window>
void ClickAndInspect(QPushButton* button, const std::function<void(Window&)>& inspect) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* modal = dynamic_cast<Window*>(QApplication::activeModalWidget());
        seen = modal != nullptr;
        if (!modal)
            return;
        inspect(*modal);
        modal->close();
    });
    button->click();
    EXPECT_TRUE(seen) << "the expected modal window was not shown";
}

} // namespace tessoral_test
