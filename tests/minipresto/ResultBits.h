// Every member of the analysis's result records and curves as named bit patterns, so that two runs can
// be compared member by member, bit for bit (a double that differs in its last bit, or a NaN, shows).
#pragma once

#include "minipresto/MultiBinResult.h"
#include "minipresto/NoiseCalibrationResult.h"
#include "minipresto/PeriodSearchResult.h"
#include "minipresto/PhaseScrambleResult.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace tessoral_test {

// Collects ordered pairs of name and 64-bit pattern. ExpectSameBits pairs entries by position, so
// both runs must be recorded with the same sequence of Add calls.
class ResultBits {
public:
    void Add(const std::string& name, double value) {
        // bit_cast keeps the exact representation. 0.0 and -0.0 therefore differ, and a NaN equals
        // itself, unlike with a double comparison.
        fields_.emplace_back(name, std::bit_cast<std::uint64_t>(value));
    }
    void Add(const std::string& name, std::int64_t value) {
        // Negative integers wrap modulo 2^64 (-1 becomes all ones), which still leaves distinct
        // values distinct.
        fields_.emplace_back(name, static_cast<std::uint64_t>(value));
    }
    // The narrower integers and bool widen to int64 first, so all integers share one encoding. A
    // uint32 fits in int64 without loss, and true is 1.
    void Add(const std::string& name, std::int32_t value) { Add(name, static_cast<std::int64_t>(value)); }
    void Add(const std::string& name, std::uint32_t value) { Add(name, static_cast<std::int64_t>(value)); }
    void Add(const std::string& name, bool value) { Add(name, static_cast<std::int64_t>(value)); }
    // The size is recorded before the elements, so vectors of different lengths already differ at
    // name.size. The elements are named name[0], name[1] and so on, and the element type needs its
    // own Add overload.
    template <typename T> void Add(const std::string& name, const std::vector<T>& values) {
        Add(name + ".size", static_cast<std::int64_t>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            Add(name + "[" + std::to_string(i) + "]", values[i]);
    }

    // The prefix is prepended with no separator, so the caller supplies any dot or space it wants
    // between record and member.
    void Add(const std::string& prefix, const TMPPeriodSearchResult& r) {
        Add(prefix + "CentrePeriodMs", r.CentrePeriodMs);
        Add(prefix + "HalfRangeMs", r.HalfRangeMs);
        Add(prefix + "BestCoarsePeriodMs", r.BestCoarsePeriodMs);
        Add(prefix + "BestCoarseScore", r.BestCoarseScore);
        Add(prefix + "BestPeriodMs", r.BestPeriodMs);
        Add(prefix + "BestScore", r.BestScore);
        Add(prefix + "CoarseTrials", r.CoarseTrials);
        Add(prefix + "FineTrials", r.FineTrials);
        Add(prefix + "DegreesOfFreedom", r.DegreesOfFreedom);
        Add(prefix + "ChiSquare", r.ChiSquare);
        Add(prefix + "ReducedChiSquare", r.ReducedChiSquare);
        Add(prefix + "TheoreticalP", r.TheoreticalP);
        Add(prefix + "TheoreticalSigma", r.TheoreticalSigma);
        Add(prefix + "SnrLinear", r.SnrLinear);
        Add(prefix + "SnrDb", r.SnrDb);
    }

    void Add(const std::string& prefix, const TMPNoiseCalibrationResult& r) {
        Add(prefix + "CandidatePeriodMs", r.CandidatePeriodMs);
        Add(prefix + "CandidateReducedStatistic", r.CandidateReducedStatistic);
        Add(prefix + "CandidateRawStatistic", r.CandidateRawStatistic);
        Add(prefix + "SpanMs", r.SpanMs);
        Add(prefix + "ExclusionMs", r.ExclusionMs);
        Add(prefix + "StepMs", r.StepMs);
        Add(prefix + "OffPeakTrials", r.OffPeakTrials);
        // The null summary sits at a fixed point in the sequence. Moving it changes every later
        // position and so the pairing in ExpectSameBits.
        AddNullSummary(prefix, r);
        Add(prefix + "CalibratedReducedChiSquare", r.CalibratedReducedChiSquare);
        Add(prefix + "CalibratedChiSquare", r.CalibratedChiSquare);
        Add(prefix + "CalibratedP", r.CalibratedP);
        Add(prefix + "CalibratedSigma", r.CalibratedSigma);
    }

    void Add(const std::string& prefix, const TMPPhaseScrambleResult& r) {
        Add(prefix + "CandidatePeriodMs", r.CandidatePeriodMs);
        Add(prefix + "ProfileBins", r.ProfileBins);
        Add(prefix + "SubintDurationSec", r.SubintDurationSec);
        Add(prefix + "SamplesPerSubint", r.SamplesPerSubint);
        Add(prefix + "SubintCount", r.SubintCount);
        Add(prefix + "Trials", r.Trials);
        Add(prefix + "Seed", r.Seed);
        Add(prefix + "CandidateRawStatistic", r.CandidateRawStatistic);
        Add(prefix + "ReconstructedStatistic", r.ReconstructedStatistic);
        Add(prefix + "ReconstructionDiffPercent", r.ReconstructionDiffPercent);
        Add(prefix + "Exceedances", r.Exceedances);
        Add(prefix + "DirectP", r.DirectP);
        Add(prefix + "DirectSigma", r.DirectSigma);
        AddNullSummary(prefix, r);
        Add(prefix + "FittedChiSquare", r.FittedChiSquare);
        Add(prefix + "FittedReducedChiSquare", r.FittedReducedChiSquare);
        Add(prefix + "FittedP", r.FittedP);
        Add(prefix + "FittedSigma", r.FittedSigma);
    }

    void Add(const std::string& prefix, const TMPMultiBinResult& r) {
        Add(prefix + "ProfileBins", r.ProfileBins);
        Add(prefix + "BinWidthMs", r.BinWidthMs);
        Add(prefix + "BestPeriodMs", r.BestPeriodMs);
        Add(prefix + "DeltaAvailable", r.DeltaAvailable);
        Add(prefix + "DeltaUs", r.DeltaUs);
        Add(prefix + "SnrLinear", r.SnrLinear);
        Add(prefix + "ChiSquare", r.ChiSquare);
        Add(prefix + "ReducedChiSquare", r.ReducedChiSquare);
        Add(prefix + "TheoreticalP", r.TheoreticalP);
        Add(prefix + "TheoreticalSigma", r.TheoreticalSigma);
        Add(prefix + "CalibratedP", r.CalibratedP);
        Add(prefix + "CalibratedSigma", r.CalibratedSigma);
        // Goes through the vector overload: Profile.size, then one entry per bin.
        Add(prefix + "Profile", r.Profile);
    }

    const std::vector<std::pair<std::string, std::uint64_t>>& Fields() const { return fields_; }

private:
    // The null's summary, which the calibration and the phase-scramble records share.
    template <typename TResult> void AddNullSummary(const std::string& prefix, const TResult& r) {
        Add(prefix + "NullMean", r.NullMean);
        Add(prefix + "NullStdDev", r.NullStdDev);
        Add(prefix + "NullMin", r.NullMin);
        Add(prefix + "NullMax", r.NullMax);
        Add(prefix + "EffectiveDof", r.EffectiveDof);
        Add(prefix + "ScaleFactor", r.ScaleFactor);
    }

    // The recorded fields, in the order they were added.
    std::vector<std::pair<std::string, std::uint64_t>> fields_;
};

// Every member the same, by name and bits; reports the first members that differ.
inline void ExpectSameBits(const ResultBits& expected, const ResultBits& actual) {
    const auto& want = expected.Fields();
    const auto& got = actual.Fields();
    // ASSERT stops the comparison here, so the loop never indexes past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    int reported = 0;
    // Reports at most 10 mismatches so that one early difference does not flood the output.
    for (std::size_t i = 0; i < want.size() && reported < 10; ++i) {
        // Pair comparison checks the name as well as the bits, so a field recorded in a different
        // order also fails.
        if (got[i] != want[i]) {
            // Both patterns print as doubles, so an integer member such as 3 shows as a tiny
            // subnormal number. The name in parentheses is the actual entry's.
            ADD_FAILURE() << want[i].first << ": " << std::bit_cast<double>(got[i].second) << " ("
                          << got[i].first << ") instead of " << std::bit_cast<double>(want[i].second);
            ++reported;
        }
    }
}

} // namespace tessoral_test
