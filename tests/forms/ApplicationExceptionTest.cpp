/*
 * Checks that DeliverGuarded turns an escaping exception into an error box captioned Tessoral and
 * a false result, and passes a normal result through.
 */
#include "app/TessoralApplication.h"

#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tessoral_test;

TEST(ApplicationException, EscapingExceptionsAreShownAndTheEventIsDropped) {
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Tessoral");
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Tessoral");
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("Cannot open the file."); }));
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 42; }));
    EXPECT_TRUE(DeliverGuarded([] { return true; }));
    ASSERT_EQ(Dialogs().Shown().size(), 2u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Cannot open the file.");
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Error);
    // The thrown int carries no message, so its box shows empty text.
    EXPECT_EQ(Dialogs().Shown()[1].request.text, "");
}
