// Random names for the tests of the comparisons and the lists.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace drombix::test {

// Random names over a small alphabet, so that containment, repeats,
// prefixes and suffixes are common, with the empty name among them.
class NameMaker {
public:
    NameMaker(std::mt19937& rng, std::string alphabet, std::size_t maxlen, std::size_t poolsize)
        : rng_(rng), alphabet_(std::move(alphabet)), maxlen_(maxlen) {
        for (std::size_t i = 0; i < poolsize; ++i) pool_.push_back(fresh());
    }

    std::string fresh() {
        std::string s;
        const std::size_t n = pick(maxlen_ + 1);
        for (std::size_t i = 0; i < n; ++i) s += alphabet_[pick(alphabet_.size())];
        return s;
    }

    // A name related to the pool: itself, a part of it, or longer around it.
    std::string next() {
        const std::string& base = pool_[pick(pool_.size())];
        std::string s;
        switch (pick(8)) {
            case 0: s = base; break;
            case 1: s = base.substr(0, pick(base.size() + 1)); break;                       // prefix
            case 2: s = base.substr(pick(base.size() + 1)); break;                          // suffix
            case 3: {                                                                       // inside
                const std::size_t at = pick(base.size() + 1);
                s = base.substr(at, pick(base.size() - at + 1));
                break;
            }
            case 4: s = fresh() + base; break;
            case 5: s = base + fresh(); break;
            case 6: s = base + pool_[pick(pool_.size())]; break;
            default: s = pick(20) == 0 ? std::string() : fresh(); break;
        }
        if (s.size() > 120) s.resize(120);
        if (pick(6) == 0) pool_.push_back(s);
        return s;
    }

    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::mt19937& rng_;
    std::string alphabet_;
    std::size_t maxlen_;
    std::vector<std::string> pool_;
};

}  // namespace drombix::test
