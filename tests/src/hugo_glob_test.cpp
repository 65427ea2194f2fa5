// Hugo's file filters of mounts, each case checked against what Hugo 0.111 publishes of a static
// mount with the pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hugo_glob.h"

namespace qel {
namespace {

struct FilterCase {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> let_through;  // of a.psd img/a.psd img/deep/b.psd keep.txt Secret/key.txt kb.txt x.TXT
};

const std::vector<std::string> kFiles{"a.psd", "img/a.psd", "img/deep/b.psd", "keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"};

TEST(HugoFileFilter, LetsThroughWhatHugoPublished) {
    const FilterCase cases[] = {
        {{}, {"secret/**"}, {"a.psd", "img/a.psd", "img/deep/b.psd", "keep.txt", "kb.txt", "x.TXT"}},
        {{}, {"**.psd"}, {"keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"}},
        {{}, {"/**/*.psd"}, {"a.psd", "keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"}},
        {{}, {"img"}, {"a.psd", "keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"}},
        {{}, {"*.txt"}, {"a.psd", "img/a.psd", "img/deep/b.psd", "Secret/key.txt"}},
        {{}, {"{a,k}*"}, {"img/a.psd", "img/deep/b.psd", "Secret/key.txt", "x.TXT"}},
        {{}, {"[!k]*.txt"}, {"a.psd", "img/a.psd", "img/deep/b.psd", "keep.txt", "Secret/key.txt", "kb.txt"}},
        {{}, {"?.psd"}, {"img/a.psd", "img/deep/b.psd", "keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"}},
        {{}, {"\\*.psd"}, kFiles},
        {{}, {"[a-c].psd"}, {"img/a.psd", "img/deep/b.psd", "keep.txt", "Secret/key.txt", "kb.txt", "x.TXT"}},
        {{"img/**"}, {}, {"img/a.psd", "img/deep/b.psd"}},
        {{"**.psd"}, {}, {"a.psd"}},
        {{"**.psd"}, {"img/**"}, {"a.psd"}},
    };
    for (const FilterCase& c : cases) {
        const auto filter = hugo::HugoFileFilter::compile(c.include, c.exclude);
        ASSERT_TRUE(filter);
        std::vector<std::string> through;
        for (const std::string& file : kFiles) {
            if (filter->lets_through(file)) through.push_back(file);
        }
        EXPECT_EQ(through, c.let_through) << (c.include.empty() ? "" : c.include.front()) << " " << (c.exclude.empty() ? "" : c.exclude.front());
    }
}

// Hugo stops at [ and [], and matches a group of empty alternatives at random: the import can't
// follow such a mount, so it leaves out the mount's files.
TEST(HugoFileFilter, RefusesPatternsHugoStopsAtOrMatchesAtRandom) {
    for (const std::string pattern : {"[", "[]", "{,}a.psd"}) {
        EXPECT_FALSE(hugo::HugoFileFilter::compile({}, std::vector{pattern})) << pattern;
    }
    const auto nested = hugo::HugoFileFilter::compile(std::vector<std::string>{"{a,{b,c}}x"}, {});
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->lets_through("cx"));
}

// The folders walked on the way to what a pattern names are the pattern cut at each '/', with the
// groups open there closed, as Hugo 0.111 publishes them: for {a/b,c/d}e/ the folders a, a/b, c,
// a/be and c/de, but not c/d.
TEST(HugoFileFilter, WalksTheFoldersOnTheWayAsHugoDoes) {
    const std::vector<std::string> include{"{a/b,c/d}e/*.txt", "**y.txt"};
    const auto filter = hugo::HugoFileFilter::compile(include, {});
    ASSERT_TRUE(filter);
    std::vector<std::string> through;
    for (const std::string file : {"y.txt", "a/y.txt", "a/b/y.txt", "c/y.txt", "c/d/y.txt", "q/y.txt", "a/be/x.txt", "c/de/x.txt"}) {
        if (filter->lets_through(file)) through.push_back(file);
    }
    EXPECT_EQ(through, (std::vector<std::string>{"y.txt", "a/y.txt", "a/b/y.txt", "c/y.txt", "a/be/x.txt", "c/de/x.txt"}));
    // Hugo refuses a folder cut inside a class, or inside a group before any of it.
    for (const std::string pattern : {"[a/b]/x.txt", "{/a,b}/x.txt"}) {
        EXPECT_FALSE(hugo::HugoFileFilter::compile(std::vector{pattern}, {})) << pattern;
    }
}

// Patterns longer together than the import follows are not followed at all.
TEST(HugoFileFilter, RefusesPatternsPastTheLimit) {
    std::string pattern;
    while (pattern.size() < hugo::HugoFileFilter::MOST_PATTERN_BYTES - 4) pattern += "a/";
    pattern.resize(hugo::HugoFileFilter::MOST_PATTERN_BYTES - 4);
    EXPECT_TRUE(hugo::HugoFileFilter::compile(std::vector{pattern + "*.md"}, {}));
    EXPECT_FALSE(hugo::HugoFileFilter::compile(std::vector{pattern}, std::vector<std::string>{"**.md"}));
}

}  // namespace
}  // namespace qel
