// The name=value list against a plain model of its rules (a vector searched line by line): names
// match without ASCII case, setting a present name replaces the value of its first line where it
// stands, an empty value removes that first line, and of lines read from a text that share a name the
// first is the one found until it is removed. Long random runs of every operation, and the readers'
// own rules (a sidecar key met twice keeps its first place and takes the second value).
#include "app/NameValueList.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The rules written the slow, obvious way.
class ModelList {
public:
    explicit ModelList(std::vector<std::string> lines = {}) : lines(std::move(lines)) {}
    std::ptrdiff_t Find(const std::string& name) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string lineName = lines[i].substr(0, lines[i].find('='));
            if (lineName.size() == name.size() && UpperAscii(lineName) == UpperAscii(name))
                return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    void Set(const std::string& name, const std::string& value) {
        const std::ptrdiff_t at = Find(name);
        if (value.empty()) {
            if (at >= 0)
                lines.erase(lines.begin() + at);
        } else if (at >= 0) {
            lines[static_cast<std::size_t>(at)] = name + "=" + value;
        } else {
            lines.push_back(name + "=" + value);
        }
    }
    std::string Value(const std::string& name) const {
        const std::ptrdiff_t at = Find(name);
        if (at < 0)
            return "";
        const std::string& line = lines[static_cast<std::size_t>(at)];
        const std::size_t equals = line.find('=');
        return equals == std::string::npos ? "" : line.substr(equals + 1);
    }
    std::vector<std::string> lines;
};

void ExpectSame(const NameValueList& list, const ModelList& model, const std::vector<std::string>& names,
                const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(list.Count(), model.lines.size());
    std::string text;
    for (const std::string& line : model.lines)
        text += line + "\r\n";
    ASSERT_EQ(list.Text(), text);
    for (const std::string& name : names) {
        ASSERT_EQ(list.Value(name), model.Value(name)) << name;
        ASSERT_EQ(list.Has(name), model.Find(name) >= 0) << name;
    }
    ASSERT_EQ(list.Lines(), model.lines);
}

} // namespace

TEST(NameValueList, AKeyStoredTwiceKeepsItsFirstPlaceAndTakesTheLastValue) {
    NameValueList fields;
    fields.Set("receiver.backend", "rtl");
    fields.Set("receiver.gain", "20");
    fields.Set("RECEIVER.Backend", "airspy");
    EXPECT_EQ(fields.Lines(), (std::vector<std::string>{"RECEIVER.Backend=airspy", "receiver.gain=20"}));
    EXPECT_EQ(fields.Value("receiver.backend"), "airspy");

    // Lines read from a text keep their duplicates: the first is found, and after its removal the next.
    NameValueList read("k=1\r\nx=0\r\nK=2\nk=3");
    EXPECT_EQ(read.Value("k"), "1");
    read.Set("k", "");
    EXPECT_EQ(read.Value("K"), "2");
    EXPECT_EQ(read.Lines(), (std::vector<std::string>{"x=0", "K=2", "k=3"}));
    read.Set("k", "4");
    EXPECT_EQ(read.Lines(), (std::vector<std::string>{"x=0", "k=4", "k=3"}));

    // A line without '=' is its own name with an empty value; a name holding '=' is always added.
    NameValueList odd("bare\r\n=lead\r\n");
    EXPECT_TRUE(odd.Has("bare"));
    EXPECT_EQ(odd.Value("bare"), "");
    EXPECT_EQ(odd.Value(""), "lead");
    odd.Set("a=b", "c");
    odd.Set("a=b", "d");
    EXPECT_EQ(odd.Lines(), (std::vector<std::string>{"bare", "=lead", "a=b=c", "a=b=d"}));
    EXPECT_EQ(odd.Value("a"), "b=c");
    EXPECT_FALSE(odd.Has("a=b"));
}

TEST(NameValueList, RandomRunsOfEveryOperationFollowTheLineByLineRules) {
    std::mt19937 random(20261213);
    // Few names so that they meet often, in every case, some holding '=' or nothing at all.
    const std::vector<std::string> names = {"a", "A",   "b", "B", "pulsar", "PULSAR", "Pulsar", "x.y", "X.Y",
                                            "",  "k=v", "K", "k", "n0",     "N0",     "n1",     "n2",  "n3"};
    std::uniform_int_distribution<std::size_t> pickName(0, names.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int run = 0; run < 40; ++run) {
        // Half of the runs start from a text with repeated names and lines without '='.
        std::string text;
        std::vector<std::string> lines;
        if (run % 2 == 1) {
            for (int i = 0; i < 30; ++i) {
                std::string line = names[pickName(random)];
                if (percent(random) < 85)
                    line += "=" + std::to_string(i);
                lines.push_back(line);
                text += line + (i % 3 == 0 ? "\n" : "\r\n");
            }
        }
        NameValueList list(text);
        ModelList model(lines);
        ExpectSame(list, model, names, "run " + std::to_string(run) + " read");
        for (int step = 0; step < 400; ++step) {
            const std::string& name = names[pickName(random)];
            const int choice = percent(random);
            if (choice < 40)
                list.Set(name, ""), model.Set(name, "");
            else if (choice < 98)
                list.Set(name, "v" + std::to_string(step)), model.Set(name, "v" + std::to_string(step));
            else
                list.Clear(), model.lines.clear();
            // Lines() compacts; the other reads must be right with removed places still in the list.
            if (step % 7 == 0) {
                ExpectSame(list, model, names,
                           "run " + std::to_string(run) + " step " + std::to_string(step));
            } else {
                ASSERT_EQ(list.Value(name), model.Value(name));
                ASSERT_EQ(list.Count(), model.lines.size());
            }
        }
        ExpectSame(list, model, names, "run " + std::to_string(run) + " end");
        const NameValueList copy = list;
        ExpectSame(copy, model, names, "copy of run " + std::to_string(run));
    }
}

TEST(NameValueList, ThousandsOfNamesRemovedFromTheFrontKeepTheRestInOrder) {
    constexpr int kNames = 5000;
    NameValueList list;
    for (int i = 0; i < kNames; ++i)
        list.Set("n" + std::to_string(i), std::to_string(i));
    for (int i = 0; i < kNames; i += 2)
        list.Set("N" + std::to_string(i), "");
    ASSERT_EQ(list.Count(), static_cast<std::size_t>(kNames / 2));
    for (int i = 0; i < kNames; ++i)
        ASSERT_EQ(list.Value("n" + std::to_string(i)), i % 2 ? std::to_string(i) : "") << i;
    list.Set("n1", "first");
    list.Set("new", "last");
    const std::vector<std::string>& lines = list.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNames / 2 + 1));
    EXPECT_EQ(lines.front(), "n1=first");
    EXPECT_EQ(lines[1], "n3=3");
    EXPECT_EQ(lines.back(), "new=last");
}

// Removals that come to outnumber the lines kept compact the list inside the removal itself, with no
// Lines() call to do it: a text of names met three times each (so that the second line of a name must be
// found once its first has gone) loses names in a random order, with replacements and new names between,
// down to a few lines, past the point of compaction three times (from 360 lines: after 186 removals,
// then 98, then 65); after every step the list reads as the line-by-line rules say, and Lines() is asked
// only at the end.
TEST(NameValueList, RemovalsOutnumberingTheKeptLinesCompactTheListAndKeepEveryRule) {
    constexpr int kNames = 120;
    constexpr int kTimesEachName = 3;
    std::vector<std::string> names, lines;
    for (int i = 0; i < kNames; ++i)
        names.push_back("n" + std::to_string(i));
    std::string text;
    for (int copy = 0; copy < kTimesEachName; ++copy)
        for (int i = 0; i < kNames; ++i) {
            // Every case of a name, and now and then a line without '='.
            std::string name = copy == 1 ? UpperAscii(names[i]) : names[i];
            const std::string line = (copy * kNames + i) % 17 == 0 ? name : name + "=" + std::to_string(copy);
            lines.push_back(line);
            text += line + "\r\n";
        }
    NameValueList list(text);
    ModelList model(lines);

    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> pickName(0, names.size() - 1);
    const std::size_t fewest = 4;
    for (int step = 0; model.lines.size() > fewest; ++step) {
        const std::string where = "step " + std::to_string(step);
        const int choice = percent(random);
        std::string name;
        if (choice < 85) {
            // A name that stands, now and then in another letter case.
            const std::string& line =
                model.lines[std::uniform_int_distribution<std::size_t>(0, model.lines.size() - 1)(random)];
            name = line.substr(0, line.find('='));
            if (choice % 2 == 1)
                name = UpperAscii(name);
            list.Set(name, ""), model.Set(name, "");
        } else if (choice < 95) {
            // One of the text's names, standing or not.
            name = names[pickName(random)];
            list.Set(name, "r" + std::to_string(step)), model.Set(name, "r" + std::to_string(step));
        } else {
            name = "added" + std::to_string(step);
            names.push_back(name);
            list.Set(name, "a"), model.Set(name, "a");
        }
        ASSERT_EQ(list.Count(), model.lines.size()) << where;
        ASSERT_EQ(list.Value(name), model.Value(name)) << where << " " << name;
        ASSERT_EQ(list.Has(name), model.Find(name) >= 0) << where << " " << name;
        std::string expected;
        for (const std::string& line : model.lines)
            expected += line + "\r\n";
        ASSERT_EQ(list.Text(), expected) << where;
    }
    for (const std::string& name : names) {
        ASSERT_EQ(list.Value(name), model.Value(name)) << name;
        ASSERT_EQ(list.Has(name), model.Find(name) >= 0) << name;
    }
    list.Set("late", "1"), model.Set("late", "1");
    ExpectSame(list, model, names, "end");
}
