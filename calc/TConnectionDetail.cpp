#include "calc/TConnectionDetail.h"

#include "calc/TInterval.h"

#include <algorithm>
#include <charconv>
#include <cmath>

void TConnectionDetail::begin(const std::string& accountName, const std::string& tariffFile,
                              TDateTime open, TDateTime close, int64_t connectionSeconds)
{
    // Assigned in place: the record is reused, so its strings keep their room.
    account.assign(accountName);
    if (tariffFile.empty())
        tariff.assign("default");
    else
        tariff.assign(tariffFile);
    openTime = open;
    closeTime = close;
    seconds = connectionSeconds;
    interval.clear();
    isTacted = false;
    tacts = 0;
    cost = 0;
    outcome = Outcome::notPriced;
    if (rich) {
        rich = false;
        timeCost = fee = minimumTopUp = 0;
        currency.clear();
        shares.clear();
    }
}

void TConnectionDetail::chargedBy(const TInterval& by, double totalBefore)
{
    interval.assign(by.name);
    isTacted = by.isTacted;
    if (isTacted && by.tactDuration > 0)
        tacts = seconds / by.tactDuration + (seconds % by.tactDuration > 0 ? 1 : 0);
    cost = calc::increaseBetween(totalBefore, by.totalCosts);
    outcome = Outcome::charged;
}

void TConnectionDetail::freeIn(const TInterval& in)
{
    interval.assign(in.name);
    isTacted = in.isTacted;
    outcome = Outcome::free;
}

void TConnectionDetail::uncovered()
{
    outcome = Outcome::notPriced;
}

namespace calc {

std::string tariffName(const std::string& tariffFile)
{
    return tariffFile.empty() ? "default" : tariffFile;
}

double increaseBetween(double before, double after)
{
    // A tacted connection reaches its interval's total in two additions
    // (the whole tacts, then the started one), so its cost is taken as the
    // step the total made. Where after - before rounded, a neighbour of the
    // difference gives the total back; a few steps always suffice.
    double x = after - before;
    for (int step = 0; step < 4 && std::isfinite(x); ++step) {
        const double sum = before + x;
        if (sum < after)
            x = std::nextafter(x, HUGE_VAL);
        else if (sum > after)
            x = std::nextafter(x, -HUGE_VAL);
        else
            break;
    }
    return x;
}

void appendCost(std::string& out, const TConnectionDetail& detail)
{
    switch (detail.outcome) {
    case TConnectionDetail::Outcome::free:
        // A free connection that paid a fee or a minimum shows what it paid.
        if (detail.cost == 0) {
            out += "free";
            return;
        }
        break;
    case TConnectionDetail::Outcome::notPriced:
        out += "not priced";
        return;
    case TConnectionDetail::Outcome::charged:
        break;
    }
    appendNumber(out, detail.cost);
}

std::string costText(const TConnectionDetail& detail)
{
    std::string text;
    appendCost(text, detail);
    return text;
}

void appendNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    // At most 15 significant digits and 10 decimals: finer than any tariff
    // is written, yet clear of the last bits in which a cost taken as the
    // step of a larger total differs from the tariff's own figure
    // (0.600000000000001 is 0.6). Then the trailing zeros go.
    const double size = std::fabs(value);
    const int magnitude = size < 1e4 ? 0 : static_cast<int>(std::floor(std::log10(size)));
    const int decimals = std::clamp(14 - magnitude, 0, 10);
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return;
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    if (text == "-0")
        text = "0";
    out += text;
}

std::string numberText(double value)
{
    std::string text;
    appendNumber(text, value);
    return text;
}

} // namespace calc
