/*
 * Each Expect call queues a scripted answer in a FIFO kept for its kind of dialog. The matching
 * override pops the front answer, records what was shown, and reports an unexpected dialog as a
 * gtest failure without stopping the test. Pending counts the answers left in the queues.
 * ScriptedDialogsCheck clears the queues at test start and turns leftovers into a failure at test
 * end.
 */
#include "tests/support/ScriptedDialogs.h"

namespace tessoral_test {

void ScriptedDialogs::ExpectMessage(platform::DialogResult answer, const std::string& titleContains,
                                    std::function<void(const platform::MessageRequest&)> whileShown) {
    messages_.push_back({answer, titleContains, std::move(whileShown)});
}

void ScriptedDialogs::ExpectOpenFile(std::optional<std::string> path) {
    openFiles_.push_back(std::move(path));
}

void ScriptedDialogs::ExpectSaveFile(std::optional<std::string> path) {
    saveFiles_.push_back(std::move(path));
}

void ScriptedDialogs::ExpectOpenFiles(std::optional<std::vector<std::string>> paths) {
    openFileLists_.push_back(std::move(paths));
}

platform::DialogResult ScriptedDialogs::ShowMessage(const platform::MessageRequest& request) {
    if (messages_.empty()) {
        ADD_FAILURE() << "Unexpected message box \"" << request.title << "\": " << request.text;
        shown_.push_back({request, platform::DialogResult::Cancel});
        // The safest answer: the caller takes the path that changes nothing.
        return request.buttons == platform::DialogButtons::Ok      ? platform::DialogResult::Ok
               : request.buttons == platform::DialogButtons::YesNo ? platform::DialogResult::No
                                                                   : platform::DialogResult::Cancel;
    }
    // Copied rather than referenced, because pop_front destroys the front element.
    ExpectedMessage expected = messages_.front();
    messages_.pop_front();
    // An empty titleContains matches any title; a mismatch fails the test but still uses up this
    // expectation and returns its answer.
    if (!expected.titleContains.empty() && request.title.find(expected.titleContains) == std::string::npos)
        ADD_FAILURE() << "Message box \"" << request.title << "\" shown where one titled like \""
                      << expected.titleContains << "\" was expected: " << request.text;
    shown_.push_back({request, expected.answer});
    // Runs after the box is recorded, so the callback already finds it in Shown().
    if (expected.whileShown)
        expected.whileShown(request);
    return expected.answer;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const platform::FileDialogRequest& request) {
    // Recorded before the script is checked, so unexpected dialogs also show up in FileRequests.
    fileRequests_.push_back(request);
    if (openFiles_.empty()) {
        ADD_FAILURE() << "Unexpected open dialog \"" << request.title << "\"";
        // Returning no path is the same answer a cancelled dialog gives.
        return std::nullopt;
    }
    auto path = openFiles_.front();
    openFiles_.pop_front();
    return path;
}

std::optional<std::string> ScriptedDialogs::SaveFile(const platform::FileDialogRequest& request) {
    fileRequests_.push_back(request);
    if (saveFiles_.empty()) {
        ADD_FAILURE() << "Unexpected save dialog \"" << request.title << "\"";
        return std::nullopt;
    }
    auto path = saveFiles_.front();
    saveFiles_.pop_front();
    return path;
}

std::optional<std::vector<std::string>>
ScriptedDialogs::OpenFiles(const platform::FileDialogRequest& request) {
    fileRequests_.push_back(request);
    if (openFileLists_.empty()) {
        ADD_FAILURE() << "Unexpected multi-file open dialog \"" << request.title << "\"";
        return std::nullopt;
    }
    auto paths = openFileLists_.front();
    openFileLists_.pop_front();
    return paths;
}

void ScriptedDialogs::Reset() {
    messages_.clear();
    openFileLists_.clear();
    openFiles_.clear();
    saveFiles_.clear();
    shown_.clear();
    fileRequests_.clear();
}

void ScriptedDialogsCheck::OnTestEnd(const ::testing::TestInfo& info) {
    if (dialogs_.Pending() != 0)
        ADD_FAILURE_AT(info.file(), info.line())
            << dialogs_.Pending() << " expected dialog(s) never appeared";
}

ScriptedDialogs& Dialogs() {
    // Valid only while the installed service is a ScriptedDialogs, as the test main arranges.
    return static_cast<ScriptedDialogs&>(platform::CurrentDialogs());
}

} // namespace tessoral_test
