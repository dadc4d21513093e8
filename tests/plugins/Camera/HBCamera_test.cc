// The camera plugin over the picker stand-in: scripted picks become the right
// temporary files, Base64 text or library URLs; cancels and refusals answer
// once; the popover on a tablet; straightening and scaling pictures.

#include "plugins/Camera/HBCamera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBBase64.h"
#include "bridge/HBCommandDelegate.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/url/url.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/location/location_services.h"
#include "platform/media/asset_library.h"
#include "platform/media/camera_hardware.h"
#include "platform/media/image_properties.h"
#include "platform/ui/ui_device.h"
#include "plugins/support/plugin_screen.h"
#include "plugins/support/recording_command_delegate.h"

namespace {

namespace fs = std::filesystem;
using plat::Value;

using hbtest::Answer;
using hbtest::RecordingDelegate;

// The stored picture: 40 x 20 pixels, blue with a red 10 x 10 corner at its
// stored top left, so that every turn shows where that corner went.
plat::Data markedPicture() {
  auto bitmap = plat::BitmapContext::create(plat::Size{40, 20});
  bitmap->context().setFillColor(plat::Color{0, 0, 1, 1});
  bitmap->context().fillRect(plat::Rect(0, 0, 40, 20));
  bitmap->context().setFillColor(plat::Color{1, 0, 0, 1});
  bitmap->context().fillRect(plat::Rect(0, 0, 10, 10));
  // The high quality keeps the two colours close to pure, so that isRed and isBlue still recognise
  // them after another round of JPEG compression.
  return bitmap->makeImage()->jpegData(0.95);
}

// The limits leave room for the colour shifts of JPEG. A pixel on the blurred edge between the
// colours may be neither red nor blue, so tests sample away from the edge.
bool isRed(plat::Rgba8 p) { return p.red > 200 && p.green < 60 && p.blue < 60; }
bool isBlue(plat::Rgba8 p) { return p.blue > 200 && p.red < 60 && p.green < 60; }

// The first value of the JPEG's first quantisation table: 1 at quality 100,
// 16 at 50, 6 at 80.
int firstQuantizer(const plat::Data& jpeg) {
  // The search starts after the two bytes that open a JPEG. From the marker FF DB, two bytes of
  // marker, two of length and one naming the table come before the first value, hence the offset
  // of 5 in both the bound and the result.
  for (size_t i = 2; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xdb) return jpeg[i + 5];
  }
  return -1;
}

fs::path pathOfFileUrl(const std::string& text) {
  // A bad URL is reported here, and the caller gets an empty path instead of reading an empty
  // optional, so its own checks fail in the ordinary way.
  std::optional<plat::Url> url = plat::Url::parse(text);
  EXPECT_TRUE(url && url->isFileUrl()) << text;
  return url ? fs::path(url->path()) : fs::path();
}

class HBCameraTest : public hbtest::PluginScreenTest {
 protected:
  HBCameraTest() : PluginScreenTest("Camera/fixtures/bundle") {}

  // The cameras, the library access, the queue of picks and the device kind are shared by the
  // whole process. They are set before the plugin is made, so no test depends on what ran before
  // it.
  void SetUp() override {
    PluginScreenTest::SetUp();
    plat::CameraHardware::resetToDefaults();
    plat::AssetLibrary::setAuthorizationStatus(plat::AssetLibrary::AuthorizationStatus::Authorized);
    plat::ImagePickerController::clearOutcomes();
    plat::UIDevice::currentDevice().setUserInterfaceIdiom(plat::InterfaceIdiom::Phone);
    camera_ = std::make_shared<HBCamera>(webView());
    camera_->setViewController(controller());
    camera_->setCommandDelegate(delegate_);
    // The source picture is kept beside the temporary folder and not in it, because tests list
    // that folder or expect it to be empty.
    const fs::path folder = plat::Sandbox::current().temporaryDirectory().parent_path() / "pictures";
    fs::create_directories(folder);
    picture_ = folder / "picture.jpg";
    ASSERT_TRUE(plat::files::writeAtomically(picture_, markedPicture()));
  }
  // The plugin goes first, while the shared state it may still use is in place. Picks left in the
  // queue are then dropped, so they cannot answer a picker in a later test.
  void TearDown() override {
    camera_.reset();
    plat::ImagePickerController::clearOutcomes();
    plat::UIDevice::currentDevice().setUserInterfaceIdiom(plat::InterfaceIdiom::Phone);
    plat::AssetLibrary::setAuthorizationStatus(plat::AssetLibrary::AuthorizationStatus::Authorized);
    PluginScreenTest::TearDown();
  }

  // Queues what the user will choose. It works before the request or while a picker is already up
  // and waiting. Without an orientation the file's own stands, and without a rectangle there is no
  // edit.
  void pick(fs::path file, std::optional<plat::Image::Orientation> orientation = std::nullopt,
            std::optional<plat::Rect> editRect = std::nullopt) {
    plat::ImagePickerOutcome outcome;
    outcome.file = std::move(file);
    outcome.orientation = orientation;
    outcome.editRect = editRect;
    plat::ImagePickerController::enqueueOutcome(outcome);
  }
  void cancel() {
    plat::ImagePickerOutcome outcome;
    outcome.cancel = true;
    plat::ImagePickerController::enqueueOutcome(outcome);
  }
  // Starts a request and does not wait for it. With nothing queued the picker stays up, which the
  // tests of waiting, buttons and titles rely on.
  void takePicture(Value::Array arguments, const std::string& callbackId = "Camera1") {
    const HBInvokedUrlCommand command(std::move(arguments), callbackId, "Camera", "takePicture");
    ASSERT_TRUE(camera_->invokeAction("takePicture", command));
  }
  // Takes a picture and lets the picker come up, answer and go.
  Answer takeAndAnswer(Value::Array arguments) {
    // Answers gather over the whole test, so the count taken here is what shows that this request
    // was answered exactly once.
    const size_t before = delegate_->answers.size();
    takePicture(std::move(arguments));
    runFor(2);
    EXPECT_EQ(delegate_->answers.size(), before + 1);
    EXPECT_FALSE(camera_->hasPendingOperation());
    // If no answer came, an empty one is returned, so the test does not read the last element of a
    // list that may be empty or take an older answer for this one.
    return delegate_->answers.size() > before ? delegate_->answers.back() : Answer{};
  }
  fs::path temporaryFolder() const { return plat::Sandbox::current().temporaryDirectory(); }

  // Shared with the plugin, so the recorded answers can still be read after the plugin is gone.
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<HBCamera> camera_;
  fs::path picture_;
};

// Arguments: quality, destination, source, width, height, encoding, media,
// editing, correct orientation, save to album.
TEST_F(HBCameraTest, ScriptedPicksBecomeTemporaryFilesOfTheRequestedSizeFormatAndQuality) {
  const Value none = Value::null();
  // The expected quantizer tells which quality the file was really written with, which its size
  // and name cannot show.
  struct Case {
    const char* name;
    Value::Array arguments;
    std::optional<plat::Rect> editRect;
    const char* fileName;
    int width, height;
    bool png;
    int quantizer;  // -1 for PNG
  };
  // The order of the cases matters, since the file numbers carry on from one to the next. JPEGs
  // run from 001 to 006, while the PNG in third place has a count of its own and takes no number
  // from them. A picture neither scaled nor edited is written at full quality even when 50 is
  // asked for. The 20 × 20 box scales 40 × 20 by the smaller ratio, 0.5, giving 20 × 10.
  const std::vector<Case> cases = {
      {"defaults: the untouched picture at full quality", {}, std::nullopt, "hb_photo_001.jpg", 40, 20, false, 1},
      {"a second picture takes the next number", {Value(50)}, std::nullopt, "hb_photo_002.jpg", 40, 20, false, 1},
      {"PNG numbers its own files", {Value(50), Value(1), Value(1), none, none, Value(1)}, std::nullopt,
       "hb_photo_001.png", 40, 20, true, -1},
      {"a box of another aspect: fitted, not cropped, at the quality asked",
       {Value(80), Value(1), Value(1), Value(20), Value(20)}, std::nullopt, "hb_photo_003.jpg", 20, 10, false, 6},
      {"the same aspect scales exactly", {Value(50), Value(1), Value(1), Value(80), Value(40)}, std::nullopt,
       "hb_photo_004.jpg", 80, 40, false, 16},
      {"only a width: no scaling", {Value(50), Value(1), Value(1), Value(10)}, std::nullopt, "hb_photo_005.jpg", 40,
       20, false, 1},
      {"editing keeps the rectangle chosen",
       {Value(50), Value(1), Value(1), none, none, Value(0), Value(0), Value(true)}, plat::Rect(5, 2, 30, 16),
       "hb_photo_006.jpg", 30, 16, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pick(picture_, std::nullopt, c.editRect);
    const Answer answer = takeAndAnswer(c.arguments);
    EXPECT_EQ(answer.callbackId, "Camera1");
    ASSERT_EQ(answer.status, HBPluginResultStatusOK);
    const fs::path file = pathOfFileUrl(answer.message.asString());
    EXPECT_EQ(file.filename(), c.fileName);
    // The sandbox's path is put in normal form because comparing paths compares their parts as
    // written, not the folders they lead to.
    EXPECT_EQ(file.parent_path(), temporaryFolder().lexically_normal());
    std::optional<plat::Data> bytes = plat::files::contentsOfFile(file);
    ASSERT_TRUE(bytes);
    std::shared_ptr<plat::Image> written = plat::Image::imageWithData(*bytes);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), c.width);
    EXPECT_EQ(written->pixelHeight(), c.height);
    // A PNG begins with the byte 0x89 and a JPEG with 0xFF, so the content is checked and not just
    // the extension.
    EXPECT_EQ((*bytes)[0] == 0x89, c.png);
    if (!c.png) {
      EXPECT_EQ(firstQuantizer(*bytes), c.quantizer);
    }
  }
  EXPECT_FALSE(plat::ImagePickerController::isPickerShowing());
  EXPECT_EQ(controller()->presentedViewController(), nullptr);

  // Cleanup takes this plugin's files only, nested ones included.
  fs::create_directories(temporaryFolder() / "hb_photo_dir");
  // The folder's name starts as the plugin's files do, so it must go together with its content;
  // other.jpg lacks that beginning and must stay.
  ASSERT_TRUE(plat::files::writeAtomically(temporaryFolder() / "hb_photo_dir" / "x", {1}));
  ASSERT_TRUE(plat::files::writeAtomically(temporaryFolder() / "other.jpg", {1}));
  ASSERT_TRUE(camera_->invokeAction("cleanup", HBInvokedUrlCommand({}, "Camera9", "Camera", "cleanup")));
  ASSERT_EQ(delegate_->answers.back().callbackId, "Camera9");
  EXPECT_EQ(delegate_->answers.back().status, HBPluginResultStatusOK);
  // Success carries no message at all, which differs from an empty string or a null.
  EXPECT_TRUE(delegate_->answers.back().message.isAbsent());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temporaryFolder())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"other.jpg"});
  // After cleanup the numbers start again.
  pick(picture_);
  EXPECT_EQ(pathOfFileUrl(takeAndAnswer({}).message.asString()).filename(), "hb_photo_001.jpg");
}

TEST_F(HBCameraTest, Base64AndLibraryDestinations) {
  // Base64 text of the JPEG.
  pick(picture_);
  // Destination 0 asks for the picture as text instead of a file.
  Answer answer = takeAndAnswer({Value(50), Value(0)});
  ASSERT_EQ(answer.status, HBPluginResultStatusOK);
  std::shared_ptr<plat::Image> decoded = plat::Image::imageWithData(dataFromBase64String(answer.message.asString()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 40);
  // The text form must not leave a file behind on the way.
  EXPECT_TRUE(fs::is_empty(temporaryFolder()));

  // The library's URL, whatever scaling and encoding ask: the pick joined the library.
  pick(picture_);
  // Destination 2 asks for the library's URL. The box and the PNG encoding are passed to show that
  // they have no effect: the URL still ends in JPG.
  answer = takeAndAnswer({Value(50), Value(2), Value(0), Value(10), Value(10), Value(1)});
  ASSERT_EQ(answer.status, HBPluginResultStatusOK);
  EXPECT_EQ(answer.message, Value("assets-library://asset/asset.JPG?id=IMG-0001&ext=JPG"));
  // Equal bytes mean that the pick was copied as it was and not decoded and compressed again.
  EXPECT_EQ(plat::files::contentsOfFile(plat::AssetLibrary::folder() / "IMG-0001.JPG"),
            plat::files::contentsOfFile(picture_));
  // A library item keeps its own URL.
  pick(plat::AssetLibrary::folder() / "IMG-0001.JPG");
  // The picked file already lies in the library's folder, so it must not be added again under a
  // new number.
  answer = takeAndAnswer({Value(50), Value(2), Value(2)});
  EXPECT_EQ(answer.message, Value("assets-library://asset/asset.JPG?id=IMG-0001&ext=JPG"));

  // A movie from the library answers its file URL.
  const fs::path movie = picture_.parent_path() / "clip.mov";
  // Four bytes make no playable movie, but the answer needs just the path.
  ASSERT_TRUE(plat::files::writeAtomically(movie, {0, 0, 0, 20}));
  pick(movie);
  answer = takeAndAnswer({Value(50), Value(1), Value(0), Value::null(), Value::null(), Value(0), Value(1)});
  ASSERT_EQ(answer.status, HBPluginResultStatusOK);
  EXPECT_EQ(answer.message, Value(plat::Url::fileUrl(movie).absoluteString()));
}

// The older form hands over the picture alone; it is answered as a picture,
// never as a movie without a URL.
TEST_F(HBCameraTest, TheOlderPickingFormAnswersItsImage) {
  // No pick is queued, so the picker stays up and the test can call the older delegate method in
  // its place.
  takePicture({Value(50), Value(0), Value(1), Value(20), Value(20)});
  runFor(1);
  // This reference keeps the picker alive after the plugin has let it go, for the checks at the
  // end.
  std::shared_ptr<HBCameraPicker> picker = camera_->pickerController();
  ASSERT_TRUE(picker);
  camera_->imagePickerControllerDidFinishPickingImage(*picker, plat::Image::imageWithData(markedPicture()),
                                                      Value::dictionary());
  runFor(1);
  ASSERT_EQ(delegate_->answers.size(), 1u);
  EXPECT_EQ(delegate_->answers[0].callbackId, "Camera1");
  ASSERT_EQ(delegate_->answers[0].status, HBPluginResultStatusOK);
  std::shared_ptr<plat::Image> decoded =
      plat::Image::imageWithData(dataFromBase64String(delegate_->answers[0].message.asString()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 20) << "scaled into the box asked for";
  EXPECT_EQ(decoded->pixelHeight(), 10);
  EXPECT_EQ(camera_->pickerController(), nullptr);
  EXPECT_FALSE(camera_->hasPendingOperation());
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  EXPECT_EQ(picker->childViewControllerForStatusBarHidden(), nullptr);
  EXPECT_TRUE(picker->prefersStatusBarHidden());
}

TEST_F(HBCameraTest, ACameraPictureHeldSidewaysKeepsItsOrientationOrIsStraightened) {
  // Untouched, the stored pixels go out with the orientation in their Exif data.
  pick(picture_, plat::Image::Orientation::Right);
  // The orientation Right means that the stored picture is shown turned a quarter clockwise, which
  // is the Exif value 6. The width of 40 shows that the pixels themselves were not turned.
  Answer answer = takeAndAnswer({Value(50), Value(0)});
  plat::Data bytes = dataFromBase64String(answer.message.asString());
  std::optional<Value> properties = plat::imagePropertiesFromData(bytes);
  ASSERT_TRUE(properties);
  EXPECT_EQ((*properties)["Orientation"], Value(6));
  EXPECT_EQ((*properties)["PixelWidth"], Value(40));

  // Straightened: upright pixels, the stored top left now at the top right.
  pick(picture_, plat::Image::Orientation::Right);
  // The ninth argument asks for straightening; the nulls for width and height leave the size
  // alone.
  answer = takeAndAnswer({Value(90), Value(0), Value(1), Value::null(), Value::null(), Value(0), Value(0),
                          Value(false), Value(true)});
  std::shared_ptr<plat::Image> upright = plat::Image::imageWithData(dataFromBase64String(answer.message.asString()));
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->pixelWidth(), 20);
  EXPECT_EQ(upright->pixelHeight(), 40);
  // With the clockwise turn the stored pixel at 4,4 lands at 19 - 4 = 15 across and 4 down. The
  // red corner thus fills the right half of the top ten rows, with blue to its left and below it.
  EXPECT_TRUE(isRed(upright->pixelAt(15, 4)));
  EXPECT_TRUE(isBlue(upright->pixelAt(4, 4)));
  EXPECT_TRUE(isBlue(upright->pixelAt(15, 35)));
}

TEST_F(HBCameraTest, StraighteningMatchesHowThePictureIsShownForEachTurn) {
  const auto stored = plat::Image::imageWithData(markedPicture());
  ASSERT_TRUE(stored);
  for (auto orientation : {plat::Image::Orientation::Up, plat::Image::Orientation::Down,
                           plat::Image::Orientation::Left, plat::Image::Orientation::Right}) {
    SCOPED_TRACE(static_cast<int>(orientation));
    // This changes how the picture is to be shown and leaves its stored pixels as they are, so
    // straightening has real work to do.
    const auto turned = stored->withScaleAndOrientation(1, orientation);
    const auto corrected = HBCamera::imageCorrectedForCaptureOrientation(*turned);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->orientation(), plat::Image::Orientation::Up);
    // Drawing honours the orientation, so this drawing serves as the reference. The scale of 1
    // makes one point one pixel, which lets the two be compared pixel by pixel.
    auto shown = plat::BitmapContext::create(turned->size(), 1);
    shown->context().drawImage(*turned, plat::Rect(plat::Point{}, turned->size()));
    ASSERT_EQ(corrected->pixelWidth(), shown->pixelWidth());
    ASSERT_EQ(corrected->pixelHeight(), shown->pixelHeight());
    // Steps of five from 2 give 7 and 12 on either side of an edge at 10, and 27 and 32 around one
    // at 30. No sample falls on the edge itself, where JPEG mixes the colours.
    for (int y = 2; y < corrected->pixelHeight(); y += 5) {
      for (int x = 2; x < corrected->pixelWidth(); x += 5) {
        EXPECT_EQ(isRed(corrected->pixelAt(x, y)), isRed(shown->pixelAt(x, y))) << x << "," << y;
      }
    }
  }
}

TEST_F(HBCameraTest, ScalingFitsOrFillsTheBox) {
  const auto stored = plat::Image::imageWithData(markedPicture());
  struct Case {
    plat::Size target;
    plat::Size fitted;
  };
  // Fitting uses the smaller of the two ratios. For the box 100 × 10 that is 10 / 20 = 0.5, giving
  // 20 × 10. For 33 × 100 it is 33 / 40 = 0.825, giving 33 × 16.5, and the half pixel is dropped.
  // Filling must give the box itself in each case.
  for (const Case& c : {Case{{20, 20}, {20, 10}}, Case{{100, 10}, {20, 10}}, Case{{30, 15}, {30, 15}},
                        Case{{33, 100}, {33, 16}}}) {
    SCOPED_TRACE(c.target.width);
    const auto fitted = HBCamera::imageByScalingNotCroppingForSize(stored, c.target);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->size(), c.fitted);
    const auto filled = HBCamera::imageByScalingAndCroppingForSize(stored, c.target);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->size(), c.target);
  }
  // The same size is the same picture.
  EXPECT_EQ(HBCamera::imageByScalingNotCroppingForSize(stored, plat::Size{40, 20}), stored);
  // Filling a square crops the sides equally: the red corner is cut in half.
  const auto square = HBCamera::imageByScalingAndCroppingForSize(stored, plat::Size{20, 20});
  // Filling takes the larger ratio, here 1, so 40 columns must become 20 and ten go from each
  // side. The red lay in the first ten columns, so both samples at the new left edge are blue.
  EXPECT_TRUE(isBlue(square->pixelAt(1, 1)));
  EXPECT_TRUE(isBlue(square->pixelAt(1, 15)));
  // Nothing can be drawn into a box that rounds down to nothing.
  EXPECT_EQ(HBCamera::imageByScalingNotCroppingForSize(stored, plat::Size{1, 0.2}), nullptr);
  // The smaller ratio is 0.2 / 20 = 0.01, which leaves 0.4 × 0.2 pixels and so no whole one. The
  // null result comes with this line in the log.
  EXPECT_TRUE(log_.contains("could not scale image"));
}

TEST_F(HBCameraTest, CancellingAnswersOnceByLibraryAccess) {
  // The request ends in the same error status in both cases; access to the library decides just
  // the message.
  struct Case {
    plat::AssetLibrary::AuthorizationStatus status;
    const char* message;
  };
  for (const Case& c : {Case{plat::AssetLibrary::AuthorizationStatus::Authorized, "no image selected"},
                        Case{plat::AssetLibrary::AuthorizationStatus::Denied, "has no access to assets"}}) {
    SCOPED_TRACE(c.message);
    plat::AssetLibrary::setAuthorizationStatus(c.status);
    cancel();
    const Answer answer = takeAndAnswer({});
    EXPECT_EQ(answer.status, HBPluginResultStatusError);
    EXPECT_EQ(answer.message, Value(c.message));
    EXPECT_EQ(camera_->pickerController(), nullptr);
  }
  // The picker's own Cancel button does the same.
  plat::AssetLibrary::setAuthorizationStatus(plat::AssetLibrary::AuthorizationStatus::Authorized);
  // Nothing is queued this time, so the picker waits until its button is tapped.
  takePicture({});
  runFor(1);
  ASSERT_TRUE(camera_->pickerController());
  tap(*camera_->pickerController()->cancelButton());
  runFor(1);
  EXPECT_EQ(delegate_->answers.back().message, Value("no image selected"));
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
}

// A picker that lists only movies is titled with the bundle's "Videos title";
// one that shows pictures keeps the source's own name.
TEST_F(HBCameraTest, AMoviePickerIsTitledWithTheLocalisedVideosTitle) {
  // The table is written into the bundle while the test runs, because the fixture has no such
  // title; another test relies on its absence.
  const fs::path table = plat::Bundle::mainBundle()->bundlePath() / "en.lproj" / "Localizable.strings";
  fs::create_directories(table.parent_path());
  const std::string text = "\"Videos title\" = \"Movies\";\n";
  ASSERT_TRUE(plat::files::writeAtomically(table, plat::Data(text.begin(), text.end())));
  // title is what the plugin sets on the picker, shown is what the user reads. An empty title lets
  // the source's own name through.
  struct Case {
    const char* name;
    int64_t mediaType;
    const char* title;
    const char* shown;
  };
  const Case cases[] = {
      {"movies only", 1, "Movies", "Movies"},
      {"pictures", 0, "", "Photos"},
      {"all media, pictures among them", 2, "", "Photos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    takePicture({Value(50), Value(1), Value(0), Value::null(), Value::null(), Value(0), Value(c.mediaType)});
    runFor(1);
    std::shared_ptr<HBCameraPicker> picker = camera_->pickerController();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), c.title);
    EXPECT_EQ(picker->titleLabel()->text(), c.shown);
    // Each request must end before the next begins, or the next would be refused as busy.
    tap(*picker->cancelButton());
    runFor(1);
    ASSERT_EQ(camera_->pickerController(), nullptr);
  }
}

TEST_F(HBCameraTest, WithoutALocalisedVideosTitleAMoviePageHasNoTitle) {
  // The delegate method is called directly with a picker that was never presented, since the media
  // types and the page are what it is tested on.
  auto picker = std::make_shared<HBCameraPicker>();
  picker->setMediaTypes({plat::kUTTypeMovie});
  auto page = std::make_shared<plat::ViewController>();
  page->setTitle("Albums");
  camera_->navigationControllerWillShowViewController(*picker, *page, true);
  // The title is cleared, not left at "Albums": a missing translation gives an empty title.
  EXPECT_EQ(page->title(), "");
  // A picker of pictures leaves its pages alone.
  picker->setMediaTypes({plat::kUTTypeImage, plat::kUTTypeMovie});
  page->setTitle("Albums");
  camera_->navigationControllerWillShowViewController(*picker, *page, true);
  EXPECT_EQ(page->title(), "Albums");
}

TEST_F(HBCameraTest, TheCaptureIsBusyUntilItsAnswerAndASecondRequestIsRefused) {
  takePicture({}, "first");
  EXPECT_TRUE(camera_->hasPendingOperation());
  runFor(1);
  EXPECT_TRUE(camera_->hasPendingOperation()) << "the picker is up, waiting for the user";
  // This request wants Base64 text while the first, by default, wants a file. The file that comes
  // later thus shows that the refused request did not overwrite the first one's options.
  takePicture({Value(50), Value(0)}, "second");
  // The refusal is there at once, without running the loop, and goes to the second callback while
  // the first stays open.
  ASSERT_EQ(delegate_->answers.size(), 1u);
  EXPECT_EQ(delegate_->answers[0].callbackId, "second");
  EXPECT_EQ(delegate_->answers[0].status, HBPluginResultStatusError);
  EXPECT_EQ(delegate_->answers[0].message, Value(HBCamera::kBusyMessage));
  EXPECT_TRUE(camera_->hasPendingOperation());

  // The first request's pick answers the first request, as a file.
  pick(picture_);
  // The picker was already up when the pick was queued, so it takes it now without a new request.
  runFor(1);
  ASSERT_EQ(delegate_->answers.size(), 2u);
  EXPECT_EQ(delegate_->answers[1].callbackId, "first");
  EXPECT_EQ(pathOfFileUrl(delegate_->answers[1].message.asString()).filename(), "hb_photo_001.jpg");
  EXPECT_FALSE(camera_->hasPendingOperation());
}

TEST_F(HBCameraTest, ASourceTheDeviceLacksIsRefused) {
  plat::CameraHardware::setCameras({});
  // Source 1 is the camera, which is missing here, and 7 is no known source. Both get the same
  // answer, before a picker is made and without running the loop.
  for (int64_t source : {1, 7}) {
    takePicture({Value(50), Value(1), Value(source)});
    ASSERT_FALSE(delegate_->answers.empty());
    EXPECT_EQ(delegate_->answers.back().status, HBPluginResultStatusError);
    EXPECT_EQ(delegate_->answers.back().message, Value("no camera available"));
    EXPECT_FALSE(camera_->hasPendingOperation());
    EXPECT_TRUE(log_.contains("Camera.getPicture: source type " + std::to_string(source) + " not available."));
  }
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
}

TEST_F(HBCameraTest, AFileThatCannotBeWrittenAnswersAnIOError) {
  // Where the temporary folder should be, a file is in the way.
  const fs::path folder = temporaryFolder();
  fs::remove_all(folder);
  // A plain file takes the folder's place, so writing a picture below it fails although the pick
  // itself succeeds.
  ASSERT_TRUE(plat::files::writeAtomically(folder, {1}));
  pick(picture_);
  const Answer answer = takeAndAnswer({});
  EXPECT_EQ(answer.status, HBPluginResultStatusIOError);
  // The wording is left open; the page must merely be told something.
  EXPECT_FALSE(answer.message.asString().empty());
}

TEST_F(HBCameraTest, SavingToTheAlbumAddsAnAsset) {
  pick(picture_);
  // The tenth argument asks for the copy in the album. Destination 0 keeps the answer itself out
  // of the library, so an asset found there can only be that copy.
  const Answer answer = takeAndAnswer({Value(50), Value(0), Value(1), Value::null(), Value::null(), Value(0),
                                       Value(0), Value(false), Value(false), Value(true)});
  EXPECT_EQ(answer.status, HBPluginResultStatusOK);
  std::optional<plat::Data> saved = plat::files::contentsOfFile(plat::AssetLibrary::folder() / "IMG-0001.JPG");
  ASSERT_TRUE(saved);
  std::shared_ptr<plat::Image> image = plat::Image::imageWithData(*saved);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 40);
}

TEST_F(HBCameraTest, OnATabletTheLibraryOpensInAPopoverThatTheUserCanDismiss) {
  plat::UIDevice::currentDevice().setUserInterfaceIdiom(plat::InterfaceIdiom::Pad);
  // The page says where the popover should point. These options travel as the eleventh argument.
  const Value options = Value::dictionary({{"x", 10}, {"y", 40}, {"width", 100}, {"height", 50}, {"arrowDir", 3}});
  takePicture({Value(50), Value(1), Value(0), Value::null(), Value::null(), Value(0), Value(0), Value(false),
               Value(false), Value(false), options});
  runFor(1);
  ASSERT_TRUE(camera_->pickerController());
  std::shared_ptr<plat::PopoverController> popover = camera_->pickerController()->popoverController();
  ASSERT_TRUE(popover);
  ASSERT_TRUE(popover->isPopoverVisible());
  // The popover stands in for the full-screen presentation, so the controller presents nothing
  // while the request is open.
  EXPECT_EQ(popover->presentedFromRect(), plat::Rect(10, 40, 100, 50));
  EXPECT_EQ(popover->arrowDirections(), plat::kPopoverArrowDirectionAny) << "3 is no direction";
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  EXPECT_TRUE(camera_->hasPendingOperation());
  snapshot("Camera", "library-popover");

  // The page moves it.
  const HBInvokedUrlCommand move({Value::dictionary({{"x", 200}, {"y", 300}, {"arrowDir", 2}})}, "Camera2", "Camera",
                                 "repositionPopover");
  ASSERT_TRUE(camera_->invokeAction("repositionPopover", move));
  // The move names no size, so the width and height become the defaults 320 × 480 and not the
  // earlier 100 × 50.
  EXPECT_EQ(popover->presentedFromRect(), plat::Rect(200, 300, 320, 480));
  EXPECT_EQ(popover->arrowDirections(), plat::kPopoverArrowDirectionDown);

  // A tap outside closes it: the request ends without a picture.
  window().sendTouch(plat::TouchPhase::Began, plat::Point{20, 20});
  // The popover closes once the touch has both begun and ended outside it.
  window().sendTouch(plat::TouchPhase::Ended, plat::Point{20, 20});
  EXPECT_FALSE(popover->isPopoverVisible());
  ASSERT_EQ(delegate_->answers.size(), 1u);
  EXPECT_EQ(delegate_->answers[0].callbackId, "Camera1");
  EXPECT_EQ(delegate_->answers[0].message, Value("no image selected"));
  EXPECT_FALSE(camera_->hasPendingOperation());

  // A pick from the popover closes it and answers.
  pick(picture_);
  // A dismissed popover must leave nothing behind that blocks this second request.
  const Answer answer = takeAndAnswer({Value(50), Value(0), Value(0)});
  EXPECT_EQ(answer.status, HBPluginResultStatusOK);
  EXPECT_FALSE(plat::ImagePickerController::isPickerShowing());
}

TEST_F(HBCameraTest, ThePickerCoversTheScreenOnAPhone) {
  takePicture({});
  runFor(1);
  ASSERT_TRUE(camera_->pickerController());
  // The picker is presented by the controller here, where the tablet's library uses a popover.
  EXPECT_EQ(controller()->presentedViewController(), camera_->pickerController());
  EXPECT_EQ(camera_->pickerController()->titleLabel()->text(), "Camera");
  EXPECT_TRUE(camera_->pickerController()->prefersStatusBarHidden());
  snapshot("Camera", "camera-picker");
  // The open request is ended, so that no picker is left up when the test is torn down.
  cancel();
  runFor(1);
}

}  // namespace

// With the application's geolocation setting on, a camera picture that was
// scaled, edited or straightened waits for the device's position and carries
// it in its GPS metadata; a failure answers without it.
TEST_F(HBCameraTest, ACameraPictureWaitsForThePositionAndCarriesIt) {
  plat::LocationServices::resetToDefaults();
  plat::LocationServices::setAuthorizationStatus(plat::AuthorizationStatus::AuthorizedWhenInUse);
  // The plugin asks its command delegate for the application's settings, so the switch is set
  // there before the first request.
  delegate_->settingsValue = Value::dictionary({{"camerausesgeolocation", true}});
  // Quality 80, file URL, camera, scaled to 20 x 10.
  const Value::Array arguments = {Value(80), Value(1), Value(1), Value(20), Value(10)};

  pick(picture_);
  takePicture(arguments);
  runFor(2);
  // The picker has long been answered by now; the missing position is all that holds the answer
  // back, so the request still counts as pending.
  EXPECT_TRUE(delegate_->answers.empty()) << "the answer waits for the position";
  ASSERT_TRUE(camera_->locationManager());
  EXPECT_TRUE(camera_->locationManager()->isUpdatingLocation());
  EXPECT_EQ(camera_->locationManager()->desiredAccuracy(), plat::kLocationAccuracyNearestTenMeters);
  EXPECT_TRUE(camera_->hasPendingOperation());

  plat::Location fix;
  // Both the latitude and the altitude are negative, to show how the sign is carried: GPS metadata
  // holds the size as a positive number and the side in a separate reference.
  fix.coordinate = {-33.8688, 151.2093};
  fix.altitude = -12.5;
  fix.horizontalAccuracy = 5;
  fix.verticalAccuracy = 5;
  fix.timestamp = plat::Date{1700000000.25};  // 2023-11-14 22:13:20.25 UTC
  plat::LocationServices::deliverLocation(fix);
  runFor(1);
  ASSERT_EQ(delegate_->answers.size(), 1u);
  EXPECT_EQ(delegate_->answers[0].status, HBPluginResultStatusOK);
  EXPECT_EQ(camera_->locationManager(), nullptr) << "the manager goes once the position is in";
  EXPECT_FALSE(camera_->hasPendingOperation());
  EXPECT_EQ(camera_->pickerController(), nullptr);

  // The position must be in the written file itself, so it is read back from there and not taken
  // from the plugin.
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(pathOfFileUrl(delegate_->answers[0].message.asString()));
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(plat::Image::imageWithData(*bytes)) << "the picture still decodes";
  std::optional<Value> properties = plat::imagePropertiesFromData(*bytes);
  ASSERT_TRUE(properties);
  const Value& gps = (*properties)[plat::kImagePropertyGPSDictionary];
  EXPECT_EQ(gps["LatitudeRef"], Value("S"));
  // The coordinates are stored as fractions and may lose their last digits, hence the tolerance of
  // 0.0001 degrees.
  EXPECT_NEAR(gps["Latitude"].doubleValue(), 33.8688, 1e-4);
  EXPECT_EQ(gps["LongitudeRef"], Value("E"));
  EXPECT_NEAR(gps["Longitude"].doubleValue(), 151.2093, 1e-4);
  EXPECT_NEAR(gps["Altitude"].doubleValue(), 12.5, 1e-6);
  EXPECT_EQ(gps["AltitudeRef"].integerValue(), 1) << "below sea level";
  EXPECT_EQ(gps["DateStamp"], Value("2023:11:14"));
  EXPECT_EQ((*properties)["PixelWidth"], Value(20));

  // The position cannot be had: the picture goes without it.
  plat::LocationServices::resetToDefaults();
  // The position delivered before is cleared first, so the second request has to wait again and
  // meets the error instead.
  plat::LocationServices::setAuthorizationStatus(plat::AuthorizationStatus::AuthorizedWhenInUse);
  pick(picture_);
  takePicture(arguments, "Camera2");
  runFor(2);
  ASSERT_EQ(delegate_->answers.size(), 1u);
  // An error must end the wait as a position does; without that the page would get no answer to
  // this request.
  plat::LocationServices::deliverError(plat::Error{plat::kCLErrorDomain, plat::kCLErrorLocationUnknown, {}});
  runFor(1);
  ASSERT_EQ(delegate_->answers.size(), 2u);
  EXPECT_EQ(delegate_->answers[1].callbackId, "Camera2");
  bytes = plat::files::contentsOfFile(pathOfFileUrl(delegate_->answers[1].message.asString()));
  ASSERT_TRUE(bytes);
  properties = plat::imagePropertiesFromData(*bytes);
  ASSERT_TRUE(properties);
  // The file has no GPS entry at all, which tells "no position" apart from a position at zero.
  EXPECT_FALSE((*properties)[plat::kImagePropertyGPSDictionary].isDictionary());

  // An untouched picture, or one from the library, answers at once.
  pick(picture_);
  // No size, edit or straightening is asked for, so no position is sought and no location manager
  // is made, even though the setting is on.
  takePicture({Value(80), Value(1), Value(1)}, "Camera3");
  runFor(2);
  ASSERT_EQ(delegate_->answers.size(), 3u);
  EXPECT_EQ(camera_->locationManager(), nullptr);
  pick(picture_);
  // Source 0 is the library. The picture is scaled just as the first one was, but where the device
  // is now says nothing about where it was taken, so it does not wait.
  takePicture({Value(80), Value(1), Value(0), Value(20), Value(10)}, "Camera4");
  runFor(2);
  ASSERT_EQ(delegate_->answers.size(), 4u);
  // The location services are shared by the whole process and the fixture does not reset them, so
  // the test clears them itself.
  plat::LocationServices::resetToDefaults();
}
