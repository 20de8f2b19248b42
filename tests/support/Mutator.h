#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A small deterministic mutation engine for fuzz loops: the same seed gives
// the same inputs on every machine and every run, so a failure is repeated
// by its seed and its input's number alone.
//
//   Mutator m(seed, {"names=", "#", "easter+", ...});   // tokens: optional
//   for (int i = 0; i < n; ++i) {
//       const std::string input = m.mutate(m.pick(corpus));
//       ...
//   }
//
// A mutation is one to `maxSteps` of these steps, each on the result of the
// one before: flip a bit, overwrite a byte, insert random bytes, delete a
// range, duplicate a range, insert one of the tokens, replace a line by a
// line of another input, swap two lines, truncate. The result never grows
// beyond `maxSize` bytes.
class Mutator {
public:
    explicit Mutator(uint64_t seed, std::vector<std::string> tokens = {}, size_t maxSize = 4096,
                     int maxSteps = 4)
        : state_(seed), tokens_(std::move(tokens)), maxSize_(maxSize), maxSteps_(maxSteps)
    {
    }

    // A number in [0, bound) (0 for a bound of 0); splitmix64.
    uint64_t below(uint64_t bound)
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return bound == 0 ? 0 : z % bound;
    }

    const std::string& pick(const std::vector<std::string>& corpus)
    {
        return corpus[below(corpus.size())];
    }

    // The lines of the inputs that splice steps take lines from.
    void setDonors(std::vector<std::string> donors) { donors_ = std::move(donors); }

    std::string mutate(std::string data)
    {
        const int steps = 1 + static_cast<int>(below(static_cast<uint64_t>(maxSteps_)));
        for (int i = 0; i < steps; ++i)
            step(data);
        if (data.size() > maxSize_)
            data.resize(maxSize_);
        return data;
    }

private:
    size_t at(const std::string& data, bool end) { return below(data.size() + (end ? 1 : 0)); }

    void step(std::string& data)
    {
        switch (below(9)) {
        case 0: // flip a bit
            if (!data.empty())
                data[at(data, false)] ^= static_cast<char>(1u << below(8));
            break;
        case 1: // overwrite a byte with an interesting one
            if (!data.empty()) {
                static const char interesting[] = {'\0', '\n', '\r', '=', ',', '#', '-', '+', ' ',
                                                   '9',  '0',  '.',  ':', '\x7F', '\xFF'};
                data[at(data, false)] = interesting[below(sizeof interesting)];
            }
            break;
        case 2: { // insert random bytes
            std::string bytes(1 + below(8), '\0');
            for (char& c : bytes)
                c = static_cast<char>(below(256));
            data.insert(at(data, true), bytes);
            break;
        }
        case 3: { // delete a range
            if (data.empty())
                break;
            const size_t from = at(data, false);
            data.erase(from, 1 + below(std::min<size_t>(16, data.size() - from)));
            break;
        }
        case 4: { // duplicate a range
            if (data.empty())
                break;
            const size_t from = at(data, false);
            const std::string part = data.substr(from, 1 + below(64));
            data.insert(at(data, true), part);
            break;
        }
        case 5: // insert a token
            if (!tokens_.empty())
                data.insert(at(data, true), tokens_[below(tokens_.size())]);
            break;
        case 6: { // replace a line by a donor's line
            if (donors_.empty())
                break;
            std::vector<std::string> lines = linesOf(data);
            const std::vector<std::string> donor = linesOf(donors_[below(donors_.size())]);
            if (donor.empty())
                break;
            const std::string& line = donor[below(donor.size())];
            if (lines.empty() || below(2) == 0)
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)), line);
            else
                lines[below(lines.size())] = line;
            data = joined(lines);
            break;
        }
        case 7: { // swap two lines
            std::vector<std::string> lines = linesOf(data);
            if (lines.size() < 2)
                break;
            std::swap(lines[below(lines.size())], lines[below(lines.size())]);
            data = joined(lines);
            break;
        }
        default: // truncate
            data.resize(at(data, true));
            break;
        }
    }

    static std::vector<std::string> linesOf(const std::string& data)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < data.size()) {
            const size_t end = data.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(data.substr(start));
                break;
            }
            lines.push_back(data.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string data;
        for (const std::string& line : lines)
            data += line + "\n";
        return data;
    }

    uint64_t state_;
    std::vector<std::string> tokens_;
    std::vector<std::string> donors_;
    size_t maxSize_;
    int maxSteps_;
};

} // namespace testsupport
