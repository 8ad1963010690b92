// The main window test with the filterbank tools' session started before the window and ended after
// it, as the program entry does, for tests that open the checker, the reader test or the waterfall.
#pragma once

#include "filterbank/Filterbanksession.h"
#include "tests/forms/MainWindowFixture.h"

namespace tessoral_test {

class FilterbankSessionWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        InitFilterbankSession();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        DoneFilterbankSession();
    }
};

} // namespace tessoral_test
