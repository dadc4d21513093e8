/*
 * Turns the embedded weight bytes into one float table and hands out pointers into it. The table
 * is filled once, on the first call to cs_model_weights, and cs_default_model lays its view over
 * that same table, so the pointers stay valid while the program runs.
 */
#include "cardscanner/core/cs_model_weights.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The committed weights file as bytes (little-endian floats), written out by
// the build after it has checked the file's checksum.
alignas(4) const unsigned char kWeightBytes[] = {
#include "cs_model_weights_data.inc"
};
static_assert(sizeof(kWeightBytes) == kCsModelWeightsSize * sizeof(float), "weights file has the wrong size");

}  // namespace

const float cs_character_template[kCsTemplateSize] = {
    0.262287f, 0.302896f, 0.346326f, 0.387256f, 0.427458f, 0.458751f, 0.46498f,
    0.452584f, 0.430452f, 0.424305f, 0.447966f, 0.477265f, 0.484716f, 0.464577f,
    0.427998f, 0.388512f, 0.339663f, 0.288026f, 0.253776f};

const float* cs_model_weights() {
  static const std::array<float, kCsModelWeightsSize> table = [] {
    std::array<float, kCsModelWeightsSize> values{};
    std::memcpy(values.data(), kWeightBytes, sizeof(kWeightBytes));
    return values;
  }();
  return table.data();
}

// No weights are copied, so the table must outlive the model. A digit network takes 10682 floats,
// which puts the template at 32046 and the row classifier at 32065.
CsModel CsModel::fromTable(const float* table) {
  CsModel model{};
  for (size_t i = 0; i < kCsDigitNetworks; ++i) model.digit_networks[i] = table + i * kCsDigitNetworkSize;
  model.character_template = table + kCsTemplateOffset;
  model.row_classifier = table + kCsRowNetworkOffset;
  return model;
}

const CsModel& cs_default_model() {
  static const CsModel model = CsModel::fromTable(cs_model_weights());
  return model;
}
