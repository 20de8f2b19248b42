#pragma once

#include "basis/TPObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An ordered list of strings (duplicates allowed, in insertion order) for
// multi-line texts. Its text form is every line followed by CR LF; two
// collections are equal when their texts are.
//
// Stored in an object file as the line count (integer) and each line
// (string).
class TStringCollection : public TPObject {
public:
    RAVELIN_CLASS_NAME(TStringCollection)

    TStringCollection() = default;
    // The lines of text: it is cut at CR and LF, so empty lines are dropped.
    explicit TStringCollection(const std::string& text);

    // The texts of the TString elements of a set, in the order the set
    // enumerates them; other elements are skipped. The set itself lives in
    // the collections library, which passes its elements here (and calls
    // requireSet first).
    static std::unique_ptr<TStringCollection>
    fromElements(const std::vector<const TMappedObject*>& elements);
    // IllegalArgumentException "TStringCollection.<init>: HashSet mustn't be
    // nil." when set is null.
    static void requireSet(const void* set);

    bool equals(const TMappedObject* other) const override;
    std::string toString() const override;
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

    // The line at index 0 .. size()-1; EListError otherwise.
    const std::string& get(int32_t index) const;
    // Appends a line and answers its index.
    int32_t add(const std::string& line);
    int32_t addEmpty();
    void clear();
    int32_t size() const;
    // Every line followed by CR LF.
    std::string getText() const;
    // Appends text to the line at index and answers the new line; EListError
    // for an index outside the list.
    const std::string& appendTo(int32_t index, const std::string& text);

    // The lines themselves, for display.
    const std::vector<std::string>& getStrings() const { return lines_; }
    // Replaces the content of strings by the lines; answers this collection.
    const TStringCollection& copyToStrings(std::vector<std::string>& strings) const;
    // (List-view items are filled by the user interface from getStrings().)

private:
    void checkIndex(int32_t index) const;

    std::vector<std::string> lines_;
};
