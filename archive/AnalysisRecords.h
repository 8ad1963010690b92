// The texts that describe an Analysis in the archive: the analysis settings text (captured when a
// series is built and again before each analysis step), the per-operation run-settings snapshots, the
// origin of an input file and the observation's Analysis_Index.csv. Plain values; the window code
// (archive/MainWindowRecords.cpp) gathers the control texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What the analysis settings text is made of, as the controls show it.
struct TAnalysisSettingsInputs {
    std::string AtnfCatalogueVersion;
    std::string Pulsar;
    std::string InputPath; // the file name edit's text, trimmed and expanded
    std::string DM;
    std::string NominalPeriodMs;
    std::string SearchHalfRangeMs;
    std::string ProfileBins;
    std::string AtnfP0;
    std::string P1;
    std::string PEpoch;
    std::string TopocentricPrediction;
    std::string TimingDetails;
    bool ObservatorySaved = false;
    double LatitudeDeg = 0.0;      // degrees north
    double LongitudeEastDeg = 0.0; // degrees east
    double AltitudeM = 0.0;        // m
    bool Mitigation = false;
    std::string Strength; // the strength box's text
    int BlockIndex = -1;
    int StrengthIndex = -1;
    int OccupancyIndex = -1;
    int BroadbandIndex = -1;
    int NarrowbandIndex = -1;
    // control.<name> lines in the order of the window's controls: name and text ("true"/"false" for a check
    // box).
    std::vector<std::pair<std::string, std::string>> Controls;
};

// name=value lines, each ended by CR LF; a key without a value is left out. Throws ArchiveError
// "Invalid RFI settings." when the RFI indices do not name a preset, and FileIdentityStamp's failures.
std::string BuildAnalysisSettingsText(const TAnalysisSettingsInputs& inputs);

// RunSettings after a snapshot of `operation`: the current settings text with the DM and RFI keys taken
// from the applied settings, entered as operation.name (and, for Fold and Search, also as name).
std::string MergeRunSettings(const std::string& runSettings, const std::string& currentSettings,
                             const std::string& appliedSettings, const std::string& operation);

// "tessoral" when the file's JSON sidecar says this program recorded it, else "external". Never fails.
std::string FilterbankOrigin(const std::string& filterbankPath);

// Rewrites Analysis_Index.csv in the observation folder from its Analysis folders (real folders only,
// in name order). A folder is "Saved" only without INCOMPLETE.txt and with every file its
// Saved_Files.txt names; `savingAnalysis` names a folder whose save is starting, listed "Incomplete"
// before its marker is written. Throws the failures of the folder listing, ReadArchiveMetadata and
// WritePendingAndCommit.
void WriteAnalysisIndex(const std::string& observationFolder, const std::string& savingAnalysis = "");
