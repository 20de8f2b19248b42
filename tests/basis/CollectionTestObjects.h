#pragma once

#include "basis/TFile.h"
#include "basis/TPObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace collectiontest {

// A persistent value with a chosen hash code that counts its living
// instances, so that tests see exactly which objects a collection frees.
class Tracked : public TPObject {
public:
    RAVELIN_CLASS_NAME(Tracked)
    Tracked() { ++alive; }
    explicit Tracked(int32_t v) : value(v) { ++alive; }
    ~Tracked() override { --alive; }

    bool equals(const TMappedObject* other) const override
    {
        const auto* that = dynamic_cast<const Tracked*>(other);
        return that && that->value == value;
    }
    int32_t hashCode() const override { return value; }
    std::string toString() const override { return "#" + std::to_string(value); }
    std::unique_ptr<TMappedObject> clone() const override { return std::make_unique<Tracked>(value); }
    void readData(TFile& file) override { value = file.readInteger(); }
    void writeData(TFile& file) override { file.writeInteger(value); }

    int32_t value = 0;
    static inline int alive = 0;
};

// A test that ends with every Tracked object it made freed exactly once.
class TrackedTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::alive = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::alive, 0) << "objects leaked or freed twice"; }
};

} // namespace collectiontest
