// The dialog service of every test: answers message boxes and file dialogs from a script that the
// test writes beforehand, records what was shown, and fails the test on any dialog it did not expect.
#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessoral_test {

struct ShownMessage {
    platform::MessageRequest request;
    platform::DialogResult answer;
};

class ScriptedDialogs final : public platform::Dialogs {
public:
    // The next message box is answered with `answer`. `titleContains` (when not empty) must occur in its
    // title. `whileShown` (when given) runs while the box is up, before it is answered: what the user
    // sees behind it.
    void ExpectMessage(platform::DialogResult answer, const std::string& titleContains = "",
                       std::function<void(const platform::MessageRequest&)> whileShown = {});
    // The next open or save dialog returns `path` (nothing: the user cancelled).
    void ExpectOpenFile(std::optional<std::string> path);
    void ExpectSaveFile(std::optional<std::string> path);
    // The next multi-file open dialog returns `paths` (nothing: the user cancelled).
    void ExpectOpenFiles(std::optional<std::vector<std::string>> paths);

    platform::DialogResult ShowMessage(const platform::MessageRequest& request) override;
    std::optional<std::string> OpenFile(const platform::FileDialogRequest& request) override;
    std::optional<std::string> SaveFile(const platform::FileDialogRequest& request) override;
    std::optional<std::vector<std::string>> OpenFiles(const platform::FileDialogRequest& request) override;

    const std::vector<ShownMessage>& Shown() const { return shown_; }
    // Every open and save dialog shown, in order, as the program asked for it.
    const std::vector<platform::FileDialogRequest>& FileRequests() const { return fileRequests_; }
    // Messages and dialogs that the test expected but that never came.
    std::size_t Pending() const {
        return messages_.size() + openFiles_.size() + saveFiles_.size() + openFileLists_.size();
    }
    void Reset();

private:
    struct ExpectedMessage {
        platform::DialogResult answer;
        std::string titleContains;
        std::function<void(const platform::MessageRequest&)> whileShown;
    };
    std::deque<ExpectedMessage> messages_;
    std::deque<std::optional<std::string>> openFiles_;
    std::deque<std::optional<std::string>> saveFiles_;
    std::deque<std::optional<std::vector<std::string>>> openFileLists_;
    std::vector<ShownMessage> shown_;
    std::vector<platform::FileDialogRequest> fileRequests_;
};

// Fails a test that left expected dialogs unanswered and clears the script between tests.
class ScriptedDialogsCheck final : public ::testing::EmptyTestEventListener {
public:
    explicit ScriptedDialogsCheck(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}
    void OnTestStart(const ::testing::TestInfo&) override { dialogs_.Reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override;

private:
    ScriptedDialogs& dialogs_;
};

// The scripted service installed by the test main.
ScriptedDialogs& Dialogs();

} // namespace tessoral_test
