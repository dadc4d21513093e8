// The card tools' own checks: the typeface list and its split, the
// generator's reproducibility, the digits' labels against their drawn ink, the location of a drawn face in a flat card
// that training labels depend on, the sharpening of a trained network and the
// tools' command line. Built with the tools (HB_BUILD_TOOLS), on a
// machine with the tools' typefaces (scripts/setup.sh tools).

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_synth.h"
#include "cardscanner/core/cs_model_weights.h"
#include "tool_arguments.h"
#include "trainer.h"
#include "typefaces.h"

namespace {

using cardsynth::Split;
using cardsynth::Typeface;
using cardsynth::ZeroStyle;

std::string writeList(const std::string& body) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("typefaces_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       std::to_string(std::hash<std::string>{}(body)) + ".txt"))
                         .string();
  std::ofstream(path) << body;
  return path;
}

TEST(Typefaces, DeclaredListSplitsByFamilyWithEveryZeroStyleOnBothSides) {
  std::vector<Typeface> all = cardsynth::readTypefaces(cardsynth::defaultTypefaceList());
  for (Split split : {Split::Training, Split::HeldOut}) {
    SCOPED_TRACE(cardsynth::splitName(split));
    std::set<ZeroStyle> zeros;
    std::set<std::string> families;
    for (const Typeface& typeface : cardsynth::typefacesOf(all, split)) {
      zeros.insert(typeface.zero);
      families.insert(typeface.family);
      EXPECT_TRUE(std::filesystem::exists(typeface.file)) << typeface.file;
    }
    EXPECT_EQ(zeros.size(), 3u);
    EXPECT_GE(families.size(), 10u);
  }
  std::set<std::string> files;
  for (const Typeface& typeface : all) EXPECT_TRUE(files.insert(typeface.file).second) << typeface.file;
}

TEST(Typefaces, MalformedListsAreRefusedWithTheirLine) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {"A | training | plain | A | /a.ttf\nA | held-out | plain | A2 | /b.ttf\n", ":2: family \"A\" is in both splits"},
      {"A | testing | plain | A | /a.ttf\n", ":1: split \"testing\""},
      {"# comment\n\nA | training | crossed | A | /a.ttf\n", ":3: zero style \"crossed\""},
      {"A | training | plain | /a.ttf\n", ":1: expected"},
      {"A | training | plain |  | /a.ttf\n", ":1: empty field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string path = writeList(c.body);
    try {
      cardsynth::readTypefaces(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    std::remove(path.c_str());
  }
}

TEST(CardGenerator, RefusesATypefaceWhoseFileIsMissing) {
  Typeface missing{"Nowhere", Split::Training, ZeroStyle::Plain, "Nowhere", "/no/such/font.ttf"};
  EXPECT_THROW(cardsynth::Generator({missing}, 1), std::runtime_error);
}

bool sameImage(const IplImage* a, const IplImage* b) {
  return cv::norm(cv::cvarrToMat(a), cv::cvarrToMat(b), cv::NORM_INF) == 0;
}

TEST(CardGenerator, ACardDependsOnlyOnItsSeed) {
  std::vector<Typeface> faces = cardsynth::typefacesOf(cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
                                                       Split::HeldOut);
  cardsynth::Generator first(faces, 1), second(faces, 2);
  // The second generator has drawn other cards before: reseeding forgets them.
  second.nextCard();
  first.reseed(cardsynth::cardSeed(9, 4));
  second.reseed(cardsynth::cardSeed(9, 4));
  cardsynth::Card a = first.nextCard(), b = second.nextCard();
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.typeface, b.typeface);
  EXPECT_TRUE(sameImage(a.face.get(), b.face.get()));
  cardsynth::Frame frameA = first.cameraFrame(a, false), frameB = second.cameraFrame(b, false);
  EXPECT_TRUE(sameImage(frameA.y.get(), frameB.y.get()));

  first.reseed(cardsynth::cardSeed(9, 5));
  EXPECT_FALSE(sameImage(first.nextCard().face.get(), a.face.get()));
}

TEST(CardGenerator, VariedGlyphsAreReproducibleAndOffByDefault) {
  std::vector<Typeface> faces = cardsynth::typefacesOf(cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
                                                       Split::Training);
  cardsynth::Generator plain(faces, 1), explicitlyPlain(faces, 1), varied(faces, 1), variedAgain(faces, 1);
  explicitlyPlain.setVariedGlyphs(false);
  varied.setVariedGlyphs(true);
  variedAgain.setVariedGlyphs(true);
  for (uint64_t index : {3u, 11u, 40u}) {
    SCOPED_TRACE(index);
    for (cardsynth::Generator* generator : {&plain, &explicitlyPlain, &varied, &variedAgain}) {
      generator->reseed(cardsynth::cardSeed(7, index));
    }
    cardsynth::Card a = plain.nextCard(), b = explicitlyPlain.nextCard();
    cardsynth::Card c = varied.nextCard(), d = variedAgain.nextCard();
    EXPECT_TRUE(sameImage(a.face.get(), b.face.get()));
    EXPECT_TRUE(sameImage(c.face.get(), d.face.get()));
    EXPECT_FALSE(sameImage(a.face.get(), c.face.get()));
    // The variation changes how the digits look, not where they are.
    EXPECT_EQ(c.xOffsets.size(), c.number.size());
    EXPECT_GE(c.digitTop, -1.5f);
    EXPECT_LE(c.digitTop + c.digitHeight, 28.5f);
  }
}

TEST(CardGenerator, LocatesTheDrawnFaceInAShiftedCopy) {
  std::vector<Typeface> faces = cardsynth::typefacesOf(cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
                                                       Split::Training);
  cardsynth::Generator generator(faces, 3);
  cardsynth::Card card = generator.nextCard();
  cv::Mat face = cv::cvarrToMat(card.face.get());
  for (cv::Point shift : {cv::Point(0, 0), cv::Point(3, -4), cv::Point(-6, 5)}) {
    SCOPED_TRACE(testing::Message() << shift);
    cv::Mat moved, noise(face.size(), CV_8S);
    cv::Mat transform = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
    cv::warpAffine(face, moved, transform, face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::randn(noise, 0, 4);
    cv::add(moved, noise, moved, cv::noArray(), CV_8U);
    IplImage flat = cvIplImage(moved);
    int dx = 99, dy = 99;
    ASSERT_TRUE(cardsynth::locateFace(card.face.get(), &flat, card.stripY, 10, &dx, &dy));
    EXPECT_EQ(dx, shift.x);
    EXPECT_EQ(dy, shift.y);
  }
  // A blank card is not that face.
  cv::Mat blank(face.size(), CV_8U, cv::Scalar(128));
  cv::Mat noise(face.size(), CV_8S);
  cv::randn(noise, 0, 4);
  cv::add(blank, noise, blank, cv::noArray(), CV_8U);
  IplImage other = cvIplImage(blank);
  int dx = 0, dy = 0;
  EXPECT_FALSE(cardsynth::locateFace(card.face.get(), &other, card.stripY, 10, &dx, &dy));
}

// The rows a printed digit's ink covers in its cell of the drawn face: rows
// where a few pixels stand apart from the plastic around them (the row's
// median over the cell and half a cell either side, which the ink covers
// less than half of) by more than 40% of the cell's strongest contrast.
struct InkRows {
  int top = -1, bottom = -1;  // first row with ink, one past the last
};

InkRows inkRowsOfCell(const cv::Mat& face, const cardsynth::Card& card, size_t cell) {
  const int left = std::max(0, card.xOffsets[cell] - 10), right = std::min(face.cols, card.xOffsets[cell] + 29);
  const int first = std::max(0, card.stripY - 6), last = std::min(face.rows, card.stripY + 33);
  cv::Mat contrast(last - first, 19, CV_32S);
  for (int y = first; y < last; ++y) {
    std::vector<uint8_t> around(face.ptr<uint8_t>(y) + left, face.ptr<uint8_t>(y) + right);
    std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2), around.end());
    const int plastic = around[around.size() / 2];
    for (int x = 0; x < 19; ++x) contrast.at<int>(y - first, x) = std::abs(face.at<uint8_t>(y, card.xOffsets[cell] + x) - plastic);
  }
  double strongest = 0;
  cv::minMaxLoc(contrast, nullptr, &strongest);
  InkRows ink;
  for (int y = first; y < last; ++y) {
    int inked = 0;
    for (int x = 0; x < 19; ++x) inked += contrast.at<int>(y - first, x) > 0.25 * strongest;
    if (inked >= 2) {
      if (ink.top < 0) ink.top = y;
      ink.bottom = y + 1;
    }
  }
  return ink;
}

// The labels the trainer learns from are the digits' height and top as drawn:
// a face too wide for the pitch is drawn smaller than the height asked for,
// and its labels must follow (else blank plastic is taught as number rows).
TEST(CardGenerator, LabelsTheDigitsWhereTheirInkIs) {
  std::vector<Typeface> all = cardsynth::readTypefaces(cardsynth::defaultTypefaceList());
  std::vector<Typeface> wide;  // its widest digit is 0.83 of its height: most numbers are drawn smaller
  std::copy_if(all.begin(), all.end(), std::back_inserter(wide), [](const Typeface& t) { return t.face == "Cabin"; });
  ASSERT_EQ(wide.size(), 1u);
  struct Case {
    const char* name;
    std::vector<Typeface> faces;
    double heightSlack;  // anti-aliasing and the embossing blur move the ink's ends by about a row
  };
  // Among all faces, a serif face's hairlines may fade under the blur.
  const Case cases[] = {{"the widest face", wide, 1.5}, {"every face", all, 2.5}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    cardsynth::Generator generator(test.faces, 1);
    int checked = 0;
    for (uint64_t index = 0; checked < 12 && index < 400; ++index) {
      generator.reseed(cardsynth::cardSeed(21, index));
      cardsynth::Card card = generator.nextCard();
      if (card.relief != cardsynth::Relief::Flat) continue;  // printed: the ink is the digits' own colour
      SCOPED_TRACE(testing::Message() << "card " << index << ", " << generator.typefaces()[card.typeface].face
                                      << ", digits " << card.digitHeight << " rows");
      ++checked;
      cv::Mat face = cv::cvarrToMat(card.face.get());
      // The median over the cells: a cell where the background itself stands
      // out (a texture, a logo's edge) does not decide.
      std::vector<int> heights, middles;
      for (size_t cell = 0; cell < card.xOffsets.size(); ++cell) {
        InkRows ink = inkRowsOfCell(face, card, cell);
        if (ink.top < 0) continue;
        heights.push_back(ink.bottom - ink.top);
        middles.push_back(ink.top + ink.bottom);
      }
      ASSERT_GE(heights.size(), card.xOffsets.size() / 2);
      std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
      std::nth_element(middles.begin(), middles.begin() + static_cast<long>(middles.size() / 2), middles.end());
      EXPECT_NEAR(heights[heights.size() / 2], card.digitHeight, test.heightSlack);
      EXPECT_NEAR(middles[middles.size() / 2] / 2.0, card.stripY + card.digitTop + card.digitHeight / 2, 1.5);
    }
    EXPECT_EQ(checked, 12);
  }
}

TEST(Trainer, SharpeningKeepsEveryPredictionAndMakesItMoreDecided) {
  cardtrain::RowNetwork network;
  std::mt19937_64 random(5);
  std::vector<float> parameters;
  network.initialise(random, parameters);
  const size_t outputLayer = kCsRowOutputs * kCsRowHidden + kCsRowOutputs;
  // An untrained network's outputs are close together: give them some spread.
  for (size_t i = parameters.size() - outputLayer; i < parameters.size(); ++i) parameters[i] *= 4;
  std::vector<float> sharpened = parameters;
  cardtrain::sharpenOutputs(sharpened, kCsRowHidden, kCsRowOutputs, 2.0f);
  EXPECT_TRUE(std::equal(parameters.begin(), parameters.end() - static_cast<long>(outputLayer), sharpened.begin()))
      << "only the output layer changes";
  std::uniform_real_distribution<float> value(0, 1);
  for (int sample = 0; sample < 20; ++sample) {
    std::vector<float> x(kCsRowInputs);
    for (float& v : x) v = value(random);
    // The loss of the predicted class falls when the prediction grows surer.
    std::vector<float> gradient(parameters.size());
    float ignored = 0, before = 0, after = 0;
    const int predicted = network.accumulate(parameters, x.data(), 0, gradient, &ignored);
    network.accumulate(parameters, x.data(), predicted, gradient, &before);
    EXPECT_EQ(network.accumulate(sharpened, x.data(), predicted, gradient, &after), predicted);
    EXPECT_LE(after, before);
  }
}

TEST(ToolArguments, ReadNumbersAndRefuseMalformedOnes) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
    int count;
    float factor;
  };
  const Case cases[] = {
      {{"--count", "12", "--sharpen", "2.5"}, true, 12, 2.5f},
      {{"--sharpen", "-0.5"}, true, 4, -0.5f},
      {{}, true, 4, 1.0f},
      {{"--sharpen", "two"}, false, 4, 1.0f},
      {{"--sharpen", "inf"}, false, 4, 1.0f},
      {{"--sharpen", "nan"}, false, 4, 1.0f},
      {{"--sharpen", "2x"}, false, 4, 1.0f},
      {{"--sharpen"}, false, 4, 1.0f},
      {{"--count", "1.5"}, false, 4, 1.0f},
      {{"--other", "1"}, false, 4, 1.0f},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("tool")};
    std::string joined;
    for (const std::string& a : c.arguments) {
      argv.push_back(const_cast<char*>(a.c_str()));
      joined += a + " ";
    }
    SCOPED_TRACE(joined);
    int count = 4;
    float factor = 1;
    testing::internal::CaptureStderr();
    const bool accepted = cardtool::Arguments("[--count N] [--sharpen F]")
                              .option("--count", &count)
                              .option("--sharpen", &factor)
                              .parse(static_cast<int>(argv.size()), argv.data());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(errors.empty(), c.accepted) << errors;
    if (c.accepted) {
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(factor, c.factor);
    }
  }
}

}  // namespace
