#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace importtest {

// A small deterministic mutation source for the importers' fuzz loops:
// from a seed text it makes the next input by a few random edits (bytes
// flipped, inserted, removed, repeated; tokens of the formats dropped in;
// parts of another seed spliced in). The same seed number gives the same
// inputs on every machine.
class Mutator {
public:
    Mutator(uint64_t seed, std::vector<std::string> seeds, std::vector<std::string> tokens)
        : state_(seed * 0x9E3779B97F4A7C15ULL + 1), seeds_(std::move(seeds)), tokens_(std::move(tokens))
    {
    }

    std::string next()
    {
        std::string text = seeds_[below(seeds_.size())];
        const size_t edits = 1 + below(8);
        for (size_t i = 0; i < edits; ++i)
            edit(text);
        return text;
    }

    uint64_t random()
    {
        // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); }

private:
    void edit(std::string& text)
    {
        const size_t at = below(text.size() + 1);
        switch (below(8)) {
        case 0: // flip a bit
            if (!text.empty())
                text[below(text.size())] ^= static_cast<char>(1 << below(8));
            break;
        case 1: // a random byte
            text.insert(at, 1, static_cast<char>(random()));
            break;
        case 2: // remove a range
            text.erase(at, below(16) + 1);
            break;
        case 3: // repeat a range
            if (!text.empty()) {
                const size_t from = below(text.size());
                text.insert(at, text.substr(from, below(64) + 1));
            }
            break;
        case 4:
        case 5: // a token of the format
            text.insert(at, tokens_[below(tokens_.size())]);
            break;
        case 6: { // a part of another seed
            const std::string& other = seeds_[below(seeds_.size())];
            const size_t from = below(other.size() + 1);
            text.insert(at, other.substr(from, below(200)));
            break;
        }
        default: // replace a digit by a far larger number
            for (size_t i = at; i < text.size(); ++i)
                if (text[i] >= '0' && text[i] <= '9') {
                    text.insert(i, below(2) ? "99999999999999999999" : "-");
                    break;
                }
            break;
        }
    }

    uint64_t state_;
    std::vector<std::string> seeds_;
    std::vector<std::string> tokens_;
};

} // namespace importtest
