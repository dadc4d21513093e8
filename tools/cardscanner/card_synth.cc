#include "card_synth.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <opencv2/imgproc.hpp>

#include "cardscanner/core/cs_card_number.h"
#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/core/cs_recognition.h"

namespace cardsynth {

std::vector<std::string> trainingFonts() {
  return {"OCR B", "OCRA", "DejaVu Sans Mono", "DejaVu Sans:bold", "DejaVu Serif", "DejaVu Sans Mono:bold"};
}

std::string heldOutFont() { return "DejaVu Sans Condensed:bold"; }

namespace {

constexpr int kW = kCsCardWidth;
constexpr int kH = kCsCardHeight;

// "Family:bold" selects the bold face of a family.
void selectFont(cairo_t* cr, const std::string& fontName) {
  std::string family = fontName;
  cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL;
  if (auto colon = fontName.find(':'); colon != std::string::npos) {
    family = fontName.substr(0, colon);
    if (fontName.substr(colon + 1) == "bold") weight = CAIRO_FONT_WEIGHT_BOLD;
  }
  cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, weight);
}

// An A8 drawing surface the size of the card, wrapped as a float mask 0..1.
class MaskCanvas {
 public:
  MaskCanvas(int width, int height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cr_ = cairo_create(surface_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  ~MaskCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  MaskCanvas(const MaskCanvas&) = delete;
  MaskCanvas& operator=(const MaskCanvas&) = delete;

  cairo_t* cr() { return cr_; }

  cv::Mat mask() {
    cairo_surface_flush(surface_);
    cv::Mat a8(cairo_image_surface_get_height(surface_), cairo_image_surface_get_width(surface_), CV_8UC1,
               cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_));
    cv::Mat result;
    a8.convertTo(result, CV_32F, 1.0 / 255);
    return result;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Draws `text` so that its ink box is centred on (cx, cy).
void drawCentred(cairo_t* cr, const std::string& text, double cx, double cy) {
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_move_to(cr, cx - ext.x_bearing - ext.width / 2, cy - ext.y_bearing - ext.height / 2);
  cairo_show_text(cr, text.c_str());
}

// The font size at which "8" is `height` pixels tall and at most `maxWidth` wide.
double sizeForDigitHeight(cairo_t* cr, double height, double maxWidth) {
  cairo_set_font_size(cr, 100);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "8", &ext);
  double size = 100 * height / std::max(ext.height, 1.0);
  if (ext.width * size / 100 > maxWidth) size = 100 * maxWidth / std::max(ext.width, 1.0);
  return size;
}

// Raised characters lit from the upper left: the mask's fill, tinted towards
// `tip`, with a light rim above-left and a shadow below-right.
void emboss(cv::Mat& face, const cv::Mat& mask, double tip, double tipShare, double relief) {
  cv::Mat soft;
  cv::GaussianBlur(mask, soft, cv::Size(0, 0), 0.6);
  cv::Mat shifted;
  cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, 0, 0, 0, 0, 0, 0, 0, 0);
  kernel.at<float>(2, 2) = 1;   // value at (x+1, y+1)
  kernel.at<float>(0, 0) = -1;  // minus value at (x-1, y-1)
  cv::filter2D(soft, shifted, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  for (int y = 0; y < face.rows; ++y) {
    float* f = face.ptr<float>(y);
    const float* m = soft.ptr<float>(y);
    const float* d = shifted.ptr<float>(y);
    for (int x = 0; x < face.cols; ++x) {
      float cover = m[x] * static_cast<float>(tipShare);
      f[x] = f[x] * (1 - cover) + static_cast<float>(tip) * cover + static_cast<float>(relief) * d[x];
    }
  }
}

void printFlat(cv::Mat& face, const cv::Mat& mask, double ink) {
  for (int y = 0; y < face.rows; ++y) {
    float* f = face.ptr<float>(y);
    const float* m = mask.ptr<float>(y);
    for (int x = 0; x < face.cols; ++x) f[x] = f[x] * (1 - m[x]) + static_cast<float>(ink) * m[x];
  }
}

IplImagePtr toIpl(const cv::Mat& grey8) {
  IplImagePtr image = imv_adopt_image(cvCreateImage(cvSize(grey8.cols, grey8.rows), IPL_DEPTH_8U, 1));
  cv::Mat view = cv::cvarrToMat(image.get());
  grey8.copyTo(view);
  return image;
}

const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Whether fontconfig has the family: a missing family silently falls back to
// a default face, which draws the same text at the same size identically.
bool fontIsInstalled(const std::string& fontName) {
  MaskCanvas canvas(8, 8);
  auto extentsOf = [&](const std::string& face) {
    selectFont(canvas.cr(), face);
    cairo_set_font_size(canvas.cr(), 100);
    cairo_text_extents_t ext;
    cairo_text_extents(canvas.cr(), "0123456789/ABCQW", &ext);
    return std::vector<double>{ext.width, ext.height, ext.x_advance, ext.x_bearing, ext.y_bearing};
  };
  return extentsOf(fontName) != extentsOf("No Such Card Font Family");
}

}  // namespace

Generator::Generator(std::vector<std::string> fonts, uint64_t seed) : fonts_(std::move(fonts)), random_(seed) {
  if (fonts_.empty()) throw std::invalid_argument("no card fonts given");
  for (const std::string& font : fonts_) {
    if (!fontIsInstalled(font)) {
      throw std::runtime_error("font \"" + font + "\" is not installed (run scripts/setup.sh)");
    }
  }
}

double Generator::uniform(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random_);
}

int Generator::uniformInt(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

std::string Generator::nextNumber(bool fifteenDigits) {
  size_t length = fifteenDigits ? 15 : 16;
  for (;;) {
    std::vector<uint8_t> digits(length);
    static const uint8_t kFirst16[] = {3, 4, 4, 4, 5, 5, 5, 6, 6, 8};
    digits[0] = fifteenDigits ? 3 : kFirst16[uniformInt(0, 9)];
    if (fifteenDigits) digits[1] = uniformInt(0, 1) == 0 ? 4 : 7;
    for (size_t i = fifteenDigits ? 2 : 1; i + 1 < length; ++i) digits[i] = static_cast<uint8_t>(uniformInt(0, 9));
    for (uint8_t check = 0; check < 10; ++check) {
      digits[length - 1] = check;
      if (cs_passes_luhn_checksum(digits.data(), length)) break;
    }
    if (cs_card_info_for_number(digits.data(), length, false).card_type < CsCardTypeAmex) continue;
    std::string text;
    for (uint8_t d : digits) text.push_back(static_cast<char>('0' + d));
    return text;
  }
}

Card Generator::nextCard() {
  Card card;
  card.layout = uniformInt(0, 2) == 0 ? 2 : 1;
  card.number = nextNumber(card.layout == 2);
  card.font = fonts_[static_cast<size_t>(uniformInt(0, static_cast<int>(fonts_.size()) - 1))];
  const CsLayoutPattern& pattern = cs_layout_patterns[card.layout];

  // Background: a level, a gradient, soft shapes and waves.
  double level = uniform(45, 215);
  cv::Mat face(kH, kW, CV_32F);
  double gx = uniform(-40, 40) / kW, gy = uniform(-30, 30) / kH;
  double waveAmp = uniform(0, 1) < 0.5 ? uniform(0, 14) : 0, waveU = uniform(8, 40), waveV = uniform(8, 40);
  for (int y = 0; y < kH; ++y) {
    float* row = face.ptr<float>(y);
    for (int x = 0; x < kW; ++x) {
      row[x] = static_cast<float>(level + gx * (x - kW / 2.0) + gy * (y - kH / 2.0) +
                                  waveAmp * std::sin(x / waveU) * std::sin(y / waveV + x / 50.0));
    }
  }
  int blobs = uniformInt(0, 5);
  for (int i = 0; i < blobs; ++i) {
    cv::Mat blob = cv::Mat::zeros(kH, kW, CV_32F);
    cv::Point centre(uniformInt(20, kW - 20), uniformInt(20, kH - 20));
    if (uniformInt(0, 1) == 0) {
      cv::circle(blob, centre, uniformInt(15, 120), cv::Scalar(1), -1, cv::LINE_AA);
    } else {
      cv::rectangle(blob, cv::Rect(centre.x - uniformInt(10, 100), centre.y - uniformInt(5, 60), uniformInt(20, 200),
                                   uniformInt(10, 120)),
                    cv::Scalar(1), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(blob, blob, cv::Size(0, 0), uniform(0.8, 12));
    face += blob * uniform(-35, 35);
  }

  // Keep the face a little apart from the border so the card's outline stays
  // the strongest straight edge near the guide.
  auto clampFace = [&] {
    cv::Mat inner = face(cv::Rect(8, 8, kW - 16, kH - 16));
    cv::threshold(inner, inner, 250, 250, cv::THRESH_TRUNC);
    cv::max(inner, 5, inner);
  };

  // The number's placement.
  card.pitch = static_cast<float>(uniform(17.3, 19.6));
  int lastSlot = card.layout == 1 ? 18 : 16;
  int maxOffset = 427 - kCsCellWidth - static_cast<int>(lrintf(card.pitch * lastSlot)) - 4;
  int offset = uniformInt(std::min(14, maxOffset), std::max(14, maxOffset));
  card.stripY = uniformInt(136, 182);
  for (int slot = 0; slot < pattern.n_slots; ++slot) {
    if (pattern.pattern[slot] == 1) {
      card.xOffsets.push_back(static_cast<int>(lrintf(card.pitch * static_cast<float>(slot))) + offset);
    }
  }

  // A chip above the number, sometimes.
  if (uniformInt(0, 2) > 0) {
    int cx = uniformInt(30, 80), cy = uniformInt(70, std::max(71, card.stripY - 55));
    double chipLevel = level + uniform(-60, 60);
    cv::Rect chip(cx, cy, uniformInt(45, 60), uniformInt(34, 44));
    cv::rectangle(face, chip, cv::Scalar(chipLevel), -1, cv::LINE_AA);
    for (int k = 1; k < 4; ++k) {
      cv::line(face, cv::Point(chip.x, chip.y + k * chip.height / 4), cv::Point(chip.x + chip.width, chip.y + k * chip.height / 4),
               cv::Scalar(chipLevel - 30), 1, cv::LINE_AA);
    }
  }

  // Printed distractors: a bank name at the top, a logo and small print.
  {
    MaskCanvas canvas(kW, kH);
    cairo_t* cr = canvas.cr();
    static const char* kFaces[] = {"DejaVu Sans:bold", "DejaVu Serif", "DejaVu Sans", "DejaVu Sans Condensed"};
    selectFont(cr, kFaces[uniformInt(0, 3)]);
    std::string bank;
    int letters = uniformInt(3, 11);
    for (int i = 0; i < letters; ++i) bank.push_back(kLetters[uniformInt(0, 25)]);
    cairo_set_font_size(cr, uniform(16, 34));
    cairo_move_to(cr, uniform(18, 180), uniform(40, 70));
    cairo_show_text(cr, bank.c_str());
    if (uniformInt(0, 1) == 0) {
      cairo_set_font_size(cr, uniform(7, 10));
      std::string small;
      for (int i = 0; i < uniformInt(10, 40); ++i) small.push_back(i % 6 == 5 ? ' ' : kLetters[uniformInt(0, 25)]);
      cairo_move_to(cr, uniform(15, 60), uniform(card.stripY + 34, 258));
      cairo_show_text(cr, small.c_str());
    }
    cv::Mat mask = canvas.mask();
    printFlat(face, mask, level + (uniformInt(0, 1) ? 1 : -1) * uniform(40, 110));
  }
  if (uniformInt(0, 1) == 0) {
    double logo = level + uniform(-70, 70);
    int lx = uniformInt(320, 370), ly = uniformInt(205, 235);
    cv::circle(face, cv::Point(lx, ly), 18, cv::Scalar(logo), -1, cv::LINE_AA);
    cv::circle(face, cv::Point(lx + 22, ly), 18, cv::Scalar(logo + uniform(-30, 30)), -1, cv::LINE_AA);
  }
  clampFace();

  // Embossed characters: the number, then the expiry and the holder's name.
  double tipShare = uniformInt(0, 2) == 0 ? uniform(0.0, 0.2) : uniform(0.5, 1.0);
  double tip = uniformInt(0, 1) == 0 ? uniform(200, 250) : uniform(10, 70);
  if (std::fabs(tip - level) < 50) tip = level > 128 ? level - 90 : level + 90;
  double relief = uniform(25, 80);
  {
    MaskCanvas canvas(kW, kH);
    cairo_t* cr = canvas.cr();
    selectFont(cr, card.font);
    double digitHeight = uniform(16.5, 21.5);
    cairo_set_font_size(cr, sizeForDigitHeight(cr, digitHeight, std::min(16.0, card.pitch - 2.5)));
    double cy = card.stripY + 13.5 + uniform(-0.8, 0.8);
    for (size_t i = 0; i < card.xOffsets.size(); ++i) {
      drawCentred(cr, std::string(1, card.number[i]), card.xOffsets[i] + 9.5 + uniform(-0.4, 0.4), cy);
    }
    // Expiry and name, smaller, below the number.
    double small = digitHeight * uniform(0.55, 0.75);
    cairo_set_font_size(cr, sizeForDigitHeight(cr, small, 12));
    int expiryY = card.stripY + 27 + uniformInt(6, 14);
    if (expiryY + small < 262 && uniformInt(0, 3) > 0) {
      char expiry[8];
      std::snprintf(expiry, sizeof expiry, "%02d/%02d", uniformInt(1, 12), uniformInt(0, 99));
      drawCentred(cr, expiry, uniform(150, 280), expiryY + small / 2);
    }
    int nameY = expiryY + static_cast<int>(small) + uniformInt(4, 10);
    if (nameY + small < 264 && uniformInt(0, 3) > 0) {
      std::string name;
      int length = uniformInt(8, 22);
      for (int i = 0; i < length; ++i) name.push_back(i > 2 && uniformInt(0, 6) == 0 ? ' ' : kLetters[uniformInt(0, 25)]);
      cairo_move_to(cr, uniform(18, 50), nameY + small);
      cairo_show_text(cr, name.c_str());
    }
    cv::Mat mask = canvas.mask();
    emboss(face, mask, tip, tipShare, relief);
  }

  // As the camera sees it: glare, blur, noise.
  if (uniformInt(0, 3) == 0) {
    cv::Mat glare = cv::Mat::zeros(kH, kW, CV_32F);
    cv::ellipse(glare, cv::Point(uniformInt(0, kW), uniformInt(0, kH)), cv::Size(uniformInt(30, 150), uniformInt(20, 90)),
                uniform(0, 180), 0, 360, cv::Scalar(1), -1);
    cv::GaussianBlur(glare, glare, cv::Size(0, 0), 25);
    face += glare * uniform(20, 70);
  }
  double sigma = uniform(0.2, 1.1);
  cv::GaussianBlur(face, face, cv::Size(0, 0), sigma);
  cv::Mat noise(kH, kW, CV_32F);
  cv::randn(noise, 0, uniform(1, 6));
  face += noise;
  cv::Mat grey8;
  face.convertTo(grey8, CV_8U);
  card.face = toIpl(grey8);
  return card;
}

Frame Generator::cameraFrame(const Card& card, bool upsideDown) {
  constexpr int kScale = 2;  // drawn at twice the size, then reduced: smooth card edges
  cv::Mat faceMat = cv::cvarrToMat(card.face.get());
  cv::Mat source;
  if (upsideDown) {
    cv::flip(faceMat, source, -1);
  } else {
    source = faceMat;
  }
  cv::Scalar borderMean = cv::mean(source(cv::Rect(0, 0, kW, 10))) + cv::mean(source(cv::Rect(0, kH - 10, kW, 10)));
  double edgeLevel = borderMean[0] / 2;
  double background = edgeLevel > 128 ? edgeLevel - uniform(40, 90) : edgeLevel + uniform(40, 90);

  cv::Mat frame(480 * kScale, 640 * kScale, CV_8U);
  cv::Mat field(480 / 8, 640 / 8, CV_32F);
  cv::randn(field, background, uniform(2, 10));
  cv::Mat fieldLarge;
  cv::resize(field, fieldLarge, frame.size(), 0, 0, cv::INTER_CUBIC);
  fieldLarge.convertTo(frame, CV_8U);

  // The landscape guide's corners, moved, scaled, turned and nudged.
  double cx = 319.5 + uniform(-5, 5), cy = 239.5 + uniform(-5, 5);
  double scale = uniform(0.975, 1.02);
  double angle = uniform(-1.5, 1.5) * M_PI / 180;
  double halfW = 213.5 * scale, halfH = 134.5 * scale;
  cv::Point2f corners[4];
  const double ux[4] = {-1, 1, -1, 1}, uy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    double x = ux[i] * halfW, y = uy[i] * halfH;
    double fx = cx + std::cos(angle) * x - std::sin(angle) * y + uniform(-3.5, 3.5);
    double fy = cy + std::sin(angle) * x + std::cos(angle) * y + uniform(-3.5, 3.5);
    corners[i] = cv::Point2f(static_cast<float>(fx * kScale), static_cast<float>(fy * kScale));
  }
  cv::Point2f cardCorners[4] = {{0, 0}, {static_cast<float>(kW), 0}, {0, static_cast<float>(kH)},
                                {static_cast<float>(kW), static_cast<float>(kH)}};
  cv::Mat h = cv::getPerspectiveTransform(cardCorners, corners);
  cv::warpPerspective(source, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

  cv::Mat reduced;
  cv::resize(frame, reduced, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  cv::Mat blurred;
  cv::GaussianBlur(reduced, blurred, cv::Size(0, 0), uniform(0.3, 1.2));
  cv::Mat noisy;
  blurred.convertTo(noisy, CV_32F);
  cv::Mat noise(480, 640, CV_32F);
  cv::randn(noise, 0, uniform(1, 4));
  noisy += noise;
  cv::Mat grey8;
  noisy.convertTo(grey8, CV_8U);

  Frame result;
  result.y = toIpl(grey8);
  result.cb = imv_adopt_image(cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1));
  result.cr = imv_adopt_image(cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1));
  cvSet(result.cb.get(), cvScalarAll(128));
  cvSet(result.cr.get(), cvScalarAll(128));
  return result;
}

IplImagePtr flattenFrame(CsContext* context, const Frame& frame) {
  CsFrameEdges edges;
  CsCorners corners;
  if (!cs_detect_edges(frame.y.get(), frame.cb.get(), frame.cr.get(), 3, &edges, &corners)) return nullptr;
  IplImage* card = nullptr;
  if (!cs_transform_card(context, frame.y.get(), &corners, 3, &card)) return nullptr;
  return imv_adopt_image(card);
}

bool writePgm(const IplImage* image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P5\n%d %d\n255\n", image->width, image->height);
  bool ok = true;
  for (int y = 0; y < image->height && ok; ++y) {
    ok = std::fwrite(image->imageData + y * image->widthStep, 1, static_cast<size_t>(image->width), file) ==
         static_cast<size_t>(image->width);
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace cardsynth
