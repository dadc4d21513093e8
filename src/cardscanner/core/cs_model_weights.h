#pragma once
// The trained parameters of the recognition core: three digit networks, the
// digit template and the row classifier, in one single-precision table.

#include <cstddef>

// Digit network: 8 kernels of 3×3 over a 27×19 cell, 3×3 max pooling into
// 8×8×5 = 320 features, 32 hidden units, 10 outputs.
inline constexpr size_t kCsDigitKernels = 8;
inline constexpr size_t kCsDigitFeatures = 320;
inline constexpr size_t kCsDigitHidden = 32;
inline constexpr size_t kCsDigitOutputs = 10;
inline constexpr size_t kCsDigitKernelWeights = kCsDigitKernels * 9;
inline constexpr size_t kCsDigitNetworkSize = kCsDigitKernelWeights + kCsDigitKernels +
                                              kCsDigitHidden * kCsDigitFeatures + kCsDigitHidden +
                                              kCsDigitOutputs * kCsDigitHidden + kCsDigitOutputs;
inline constexpr size_t kCsDigitNetworks = 3;
inline constexpr size_t kCsTemplateSize = 19;
// Row classifier: 204 inputs, 50 hidden units, 3 outputs.
inline constexpr size_t kCsRowInputs = 204;
inline constexpr size_t kCsRowHidden = 50;
inline constexpr size_t kCsRowOutputs = 3;
inline constexpr size_t kCsRowNetworkSize =
    kCsRowHidden * kCsRowInputs + kCsRowHidden + kCsRowOutputs * kCsRowHidden + kCsRowOutputs;

inline constexpr size_t kCsTemplateOffset = kCsDigitNetworks * kCsDigitNetworkSize;
inline constexpr size_t kCsRowNetworkOffset = kCsTemplateOffset + kCsTemplateSize;
inline constexpr size_t kCsModelWeightsSize = kCsRowNetworkOffset + kCsRowNetworkSize;

// The expected column profile of one embossed digit.
extern const float cs_character_template[kCsTemplateSize];

// The committed table, kCsModelWeightsSize floats, in the order above.
const float* cs_model_weights();

// A view of a table in that order, so that code which trains new values can
// run the same recognition over them.
struct CsModel {
  const float* digit_networks[kCsDigitNetworks];
  const float* character_template;
  const float* row_classifier;

  static CsModel fromTable(const float* table);
};

// The model over the committed table.
const CsModel& cs_default_model();
