// The header of a SIGPROC filterbank file as the analysis reads it, and the statistics of its first
// spectrum. Filled by the analysis's own reader (minipresto/SigprocReader.h); read by the reports,
// the build passes, the data files and the archive records.
#pragma once

#include <cstdint>
#include <string>

struct TMPSigprocHeader {
    std::string rawdatafile; // header strings arrive as Latin-1 and are kept as UTF-8
    std::string source_name;
    std::int32_t machine_id = 0;
    std::int32_t telescope_id = 0;
    std::int32_t data_type = 0;
    double src_raj = 0.0;  // packed hhmmss.s
    double src_dej = 0.0;  // packed ddmmss.s
    double az_start = 0.0; // degrees
    double za_start = 0.0; // degrees
    double fch1 = 0.0;     // centre of the first channel, MHz
    double foff = 0.0;     // channel spacing, MHz; negative when frequency falls with channel index
    std::int32_t nchans = 0;
    std::int32_t nbeams = 0;
    std::int32_t ibeam = 0;
    std::int32_t nbits = 0;
    double tstart = 0.0; // MJD (UTC)
    double tsamp = 0.0;  // s
    std::int32_t nifs = 0;
    std::int32_t barycentric = -1;   // -1: keyword absent
    std::int32_t pulsarcentric = -1; // -1: keyword absent
    std::int32_t nsamples = 0;
    double refdm = 0.0;            // pc cm^-3
    double period = 0.0;           // s
    std::int32_t signed_ = -1;     // the header's "signed" byte, sign-extended; -1: keyword absent
    std::int32_t scan_number = -1; // -1: keyword absent
    double mjdobs = 0.0;
};

// The first spectrum of the open file, checked before the analysis goes on. All zero before a check.
struct QuickCheckStats {
    std::int32_t Channels = 0;
    float Minimum = 0.0f;
    float Maximum = 0.0f;
    std::int32_t MinimumChannel = 0; // first channel holding the minimum
    std::int32_t MaximumChannel = 0;
    double Mean = 0.0;
    double Rms = 0.0;
    double StdDev = 0.0;     // population form
    float FirstValue = 0.0f; // channel 0
    float LastValue = 0.0f;  // channel nchans - 1
};
