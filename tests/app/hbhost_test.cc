// hbhost run as a user runs it: the demo bundle's round trip in its output and
// a PNG of the window when it stops, and clear refusals of a bad command line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"
#include "plugins/support/barcode_frames.h"
#include "support/temp_dir.h"

namespace {

struct HostRun {
  int status = -1;
  std::string output;
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs hbhost with its own device folder, capturing everything it prints;
// standard input reads `input` from a file beside the device folder.
HostRun runHost(const std::filesystem::path& device, const std::vector<std::string>& arguments,
                const std::string& input = "") {
  const std::filesystem::path inputFile = device.parent_path() / "stdin.txt";
  std::ofstream(inputFile, std::ios::binary) << input;
  std::string command = "HB_DEVICE_DIR=" + quoted(device.string()) + " " + quoted(HBHOST_PATH);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  command += " 2>&1 <" + quoted(inputFile.string());
  HostRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t read;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A scenario of the demo bundle whose files are named from the repository's
// folder ("app/demo/…"), with those names made absolute.
std::string demoScenarioFromSourceFolder(const std::string& name) {
  std::ifstream file(HB_SOURCE_DIR "/app/demo/" + name);
  std::string scenario((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (size_t at = scenario.find(" app/demo/"); at != std::string::npos; at = scenario.find(" app/demo/", at + 1)) {
    scenario.replace(at + 1, 0, HB_SOURCE_DIR "/");
  }
  return scenario;
}

// The run is given ample time: the round trip itself takes well under a second,
// but a loaded machine may start the browser engine slowly. The host stops
// once the page shows the round trip.
TEST(HbhostTest, RunsTheDemoBundleThroughARoundTripAndSnapshotsTheWindow) {
  hbtest::TempDir temp;
  const std::filesystem::path snapshots = temp / "snapshots";
  std::ofstream(temp / "round-trip.scenario")
      << "wait-for-page 60\n"
         "wait-until 30 document.getElementById('status').textContent.indexOf('Round trip:') === 0\n";
  const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario",
                                                (temp / "round-trip.scenario").string(), "--snapshot",
                                                snapshots.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Hybrid native platform version 3.8.0 is starting."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Finished load of: file://"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(
                "[console.log] Round trip: sent \"hello from the page\", native answered \"hello from the page\""),
            std::string::npos)
      << run.output;

  const std::filesystem::path png = snapshots / "window.png";
  ASSERT_TRUE(std::filesystem::exists(png)) << run.output;
  std::ifstream in(png, std::ios::binary);
  std::string signature(8, '\0');
  in.read(signature.data(), 8);
  EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(std::filesystem::file_size(png), 1000u) << "a drawn window, not an empty image";

  // The demo page as its style sheet lays it out on a 375x667 screen at
  // twice the scale: the blue bar on top (a gradient from this blue), white
  // cards on the grey page.
  std::shared_ptr<plat::Image> window = plat::Image::imageWithContentsOfFile(png);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->pixelWidth(), 750);
  EXPECT_EQ(window->pixelHeight(), 1334);
  EXPECT_TRUE(window->pixelAt(10, 10).near(plat::Rgba8{0x35, 0x57, 0xd6, 255}, 8)) << window->pixelAt(10, 10).description();
  EXPECT_TRUE(window->pixelAt(10, 300).near(plat::Rgba8{0xee, 0xf0, 0xf5, 255}, 4)) << window->pixelAt(10, 300).description();
  EXPECT_TRUE(window->pixelAt(375, 250).near(plat::Rgba8{255, 255, 255, 255}, 4)) << window->pixelAt(375, 250).description();
}

TEST(HbhostCommandLineTest, RefusesABadCommandLineWithItsUsage) {
  hbtest::TempDir temp;
  // Folders that are not quite a bundle, each short of one thing.
  const std::filesystem::path noInfo = temp / "no-info";
  const std::filesystem::path badInfo = temp / "bad-info";
  for (const std::filesystem::path& folder : {noInfo, badInfo}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.xml") << "<widget><content src=\"index.html\" /></widget>\n";
  }
  std::ofstream(badInfo / "Info.plist") << "<plist><dict><key>CFBundleIdentifier</key>";
  std::ofstream(temp / "a-file") << "not a folder";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string says;
  };
  const std::string demo = HB_SOURCE_DIR "/app/demo";
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"start", demo}, 2, "unknown command 'start'"},
      {{"run"}, 2, "no bundle folder given"},
      {{"run", demo, "--seconds"}, 2, "--seconds needs a value"},
      {{"run", demo, "--seconds", "soon"}, 2, "--seconds needs a number of seconds, not 'soon'"},
      {{"run", demo, "--seconds", "-1"}, 2, "--seconds needs a number of seconds, not '-1'"},
      {{"run", demo, "--seconds", "1e10"}, 2, "--seconds takes at most 31536000 (a year), not '1e10'"},
      {{"run", demo, "--seconds", "31536001"}, 2, "--seconds takes at most 31536000 (a year)"},
      {{"run", demo, "extra"}, 2, "unexpected argument 'extra'"},
      {{"run", demo, "--verbose"}, 2, "unexpected argument '--verbose'"},
      {{"run", demo, "--scenario"}, 2, "--scenario needs a value"},
      {{"run", demo, "--hosts"}, 2, "--hosts needs a value"},
      {{"run", demo, "--launch-notification", "[1]"}, 2, "--launch-notification needs a JSON object, not '[1]'"},
      {{"run", demo, "--launch-url", "no url"}, 2, "--launch-url needs an absolute URL, not 'no url'"},
      {{"run", demo, "--device"}, 2, "--device needs a value"},
      {{"run", demo, "--device", "414x896"}, 2, "--device needs WIDTHxHEIGHT@SCALE"},
      {{"run", demo, "--device", "414x896@0"}, 2, "not '414x896@0'"},
      {{"run", demo, "--device", "0x896@2"}, 2, "not '0x896@2'"},
      {{"run", demo, "--device", "-4x896@2"}, 2, "not '-4x896@2'"},
      {{"run", demo, "--device", "414x99999@2"}, 2, "not '414x99999@2'"},
      {{"run", demo, "--device", "414x896@3x"}, 2, "not '414x896@3x'"},
      {{"run", temp.path().string()}, 1, "is not an application bundle (it has no config.xml)"},
      {{"run", (temp / "missing").string()}, 1, "hbhost: " + (temp / "missing").string() + " does not exist"},
      {{"run", (temp / "a-file").string()}, 1, "a-file is not a folder"},
      {{"run", noInfo.string()}, 1, "hbhost: " + noInfo.string() + " is not an application bundle (it has no Info.plist)"},
      {{"run", badInfo.string()}, 1, "hbhost: " + (badInfo / "Info.plist").string() + " cannot be read"},
  };
  for (const Case& c : cases) {
    const HostRun run = runHost(temp / "device", c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    if (c.status == 2) {
      EXPECT_NE(run.output.find("usage: hbhost run BUNDLE_DIR"), std::string::npos) << run.output;
    }
  }
}

// The screen chosen on the command line is the page's: its viewport and its
// device pixel ratio, and it stays the device's for the next run.
TEST(HbhostTest, TheDeviceFlagChoosesTheScreenThePageSees) {
  hbtest::TempDir temp;
  const std::filesystem::path bundle = temp / "bundle";
  std::filesystem::create_directories(bundle / "www");
  std::filesystem::copy_file(HB_SOURCE_DIR "/app/demo/Info.plist", bundle / "Info.plist");
  std::ofstream(bundle / "config.xml") << "<widget><content src=\"index.html\" /></widget>\n";
  std::ofstream(bundle / "www" / "index.html")
      << "<meta name=\"viewport\" content=\"width=device-width\"><body>screen</body>";
  std::ofstream(temp / "screen.scenario")
      << "wait-for-page\neval innerWidth + 'x' + innerHeight + '@' + devicePixelRatio\n";
  const std::string scenario = (temp / "screen.scenario").string();
  const HostRun chosen =
      runHost(temp / "device", {"run", bundle.string(), "--device", "414x896@3", "--scenario", scenario});
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_NE(chosen.output.find("eval: 414x896@3"), std::string::npos) << chosen.output;
  const HostRun kept = runHost(temp / "device", {"run", bundle.string(), "--scenario", scenario});
  EXPECT_NE(kept.output.find("eval: 414x896@3"), std::string::npos) << kept.output;
}

// A host table that cannot be read, or has a bad line, stops the host before
// launch with the file and the line.
TEST(HbhostCommandLineTest, RefusesAHostTableItCannotUse) {
  hbtest::TempDir temp;
  std::ofstream(temp / "bad.hosts") << "ok.invalid 127.0.0.1:47103\nbad.invalid 127.0.0.1:http\n";
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {(temp / "none.hosts").string(), "hbhost: " + (temp / "none.hosts").string() + ": cannot be read"},
      {(temp / "bad.hosts").string(),
       "hbhost: " + (temp / "bad.hosts").string() + ": line 2: 'http' is not a port from 1 to 65535"},
  };
  for (const auto& c : cases) {
    const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--hosts", c.file});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("is starting"), std::string::npos) << "launched anyway:\n" << run.output;
  }
}

// Asked for help, anywhere a command or an option may stand, hbhost prints its
// usage and exits without running anything.
TEST(HbhostCommandLineTest, HelpPrintsTheUsageAndSucceeds) {
  hbtest::TempDir temp;
  const std::string demo = HB_SOURCE_DIR "/app/demo";
  const std::vector<std::vector<std::string>> asks = {
      {"--help"}, {"-h"}, {"run", "--help"}, {"run", demo, "-h"}, {"--help", "anything", "else"}};
  for (const std::vector<std::string>& arguments : asks) {
    const HostRun run = runHost(temp / "device", arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("usage: hbhost run BUNDLE_DIR", 0), 0u) << run.output;
  }
}

// The help is what a newcomer reads first: in a terminal of 100 columns,
// naming the options, every step, the device profile and the environment.
TEST(HbhostCommandLineTest, HelpListsTheOptionsStepsDeviceAndEnvironmentIn100Columns) {
  hbtest::TempDir temp;
  const HostRun run = runHost(temp / "device", {"--help"});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* text : {"usage: hbhost run BUNDLE_DIR", "--scenario FILE|-", "--launch-notification JSON",
                           "--version", "  remote-notification-fetch JSON", "  touch-path X Y X Y [X Y ...]",
                           "  snapshot NAME", "  rotate portrait|upside-down|landscape-left|landscape-right",
                           "DeviceProfile.plist", "HB_DEVICE_DIR", "HB_BUNDLE_DIR", "HB_CAMERAS", "HB_CAMERA_FRAMES",
                           "HB_CAMERA_FPS", "HB_LOG_DEBUG", "LANGUAGE"}) {
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Columns: bytes that start a character.
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, 100) << line;
  }
}

TEST(HbhostCommandLineTest, VersionPrintsTheProjectAndBridgeVersions) {
  hbtest::TempDir temp;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"run", HB_SOURCE_DIR "/app/demo", "--version"}}) {
    const HostRun run = runHost(temp / "device", arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "hbhost " HB_PROJECT_VERSION " (bridge 3.8.0)\n");
  }
}

// A scenario file is checked whole before launch; a typed line when it comes.
TEST(HbhostCommandLineTest, RefusesABadScenarioLineWithItsNumber) {
  hbtest::TempDir temp;
  const std::filesystem::path scenario = temp / "bad.scenario";
  std::ofstream(scenario) << "# fine so far\nwait 0.1\nremote-notification {\"aps\": \n";
  HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario", scenario.string()});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("bad.scenario: line 3: remote-notification needs a JSON object"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("is starting"), std::string::npos) << "refused before launch";

  run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--seconds", "20"}, "wait 0\nfly away\nwait 0\n");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("hbhost: standard input: line 2: unknown step 'fly'"), std::string::npos) << run.output;

  run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario", "-"},
                "wait-for-page\ntap-text No such words\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("hbhost: scenario stopped at line 2: no element on the page shows the text 'No such words'"),
            std::string::npos)
      << run.output;
}

// A step that cannot do what it says fails the run with why, here from the
// page: a malformed console command answers the page's failure callback
// (and logs no "(null)" line), and a script that throws names its exception
// and line instead of printing an empty answer.
TEST(HbhostTest, AScriptThatThrowsFailsTheEvalStepWithItsExceptionAndLine) {
  hbtest::TempDir temp;
  const HostRun run = runHost(
      temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario", "-"},
      "wait-for-page\n"
      "eval hybrid.require('hybrid/exec').exec(null, function (error) { window.consoleError = error; }, "
      "'Console', 'logLevel', ['WARN'])\n"
      "wait-until 10 window.consoleError !== undefined\n"
      "eval 'Console: ' + window.consoleError\n"
      "eval var kept = 1;   kept.no.such\n"
      "eval 'not reached'\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("eval: Console: logLevel needs a level (text) and a message"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("(null)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hbhost: scenario stopped at line 5: the script threw TypeError: "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("kept.no.such') (line 1)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
}

}  // namespace

// The demo's barcode page scans what a folder of frames shows the camera:
// the scenario step plays it, the page's Scan opens the native screen, and
// the page shows the text and format it is answered.
TEST(HbhostTest, TheDemoBarcodePageReadsWhatTheCameraFramesShow) {
  hbtest::TempDir temp;
  const std::filesystem::path frames = temp / "frames";
  std::filesystem::create_directories(frames);
  auto picture = hbtest::barcodeFrame(ZXing::BarcodeFormat::QRCode, "hello from the frames",
                                      {.width = 640, .height = 480, .moduleSize = 8});
  {
    plat::PixelBufferLock lock(*picture);
    auto image = plat::Image::imageWithPixels(picture->width(), picture->height(), plat::Image::PixelFormat::Bgra8,
                                              picture->baseAddress(), picture->bytesPerRow());
    ASSERT_TRUE(image->writePng(frames / "0001.png"));
  }
  const std::filesystem::path scenario = temp / "barcode.scenario";
  std::ofstream(scenario) << "wait-for-page\n"
                          << "camera-frames " << frames.string() << " 15\n"
                          << "tap-text Barcode scanner\n"
                          << "wait-until 20 document.getElementById('barcode-answer') != null && "
                             "document.getElementById('barcode-answer').textContent == 'Nothing scanned yet.'\n"
                          << "tap-element #scan\n"
                          << "wait-until 30 document.getElementById('barcode-answer').textContent.indexOf('QR') == 0\n"
                          << "eval document.getElementById('barcode-answer').textContent\n";
  const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario", scenario.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("eval: QR_CODE: hello from the frames"), std::string::npos) << run.output;
}

// The demo's card page, through its committed scenario: the number typed on
// the card scanner's entry screen reaches the page; a cancel answers nothing.
TEST(HbhostTest, TheDemoCardPageReceivesTheNumberFromTheCardScanner) {
  hbtest::TempDir temp;
  const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario",
                                                HB_SOURCE_DIR "/app/demo/card.scenario", "--snapshot",
                                                (temp / "snapshots").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[console.log] Card: Card number: 4111111111111111"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("eval: Card number: 4111111111111111"), std::string::npos) << run.output;
}

// The demo's card page scans the card a folder of frames shows the camera:
// "scan card" opens the card scanner, the scan view reads the number, the
// confirmation screen shows the card and Done takes the number to the page.
TEST(HbhostTest, TheDemoCardPageReadsTheNumberOfTheCardTheCameraFramesShow) {
  hbtest::TempDir temp;
  const std::filesystem::path frames = temp / "frames";
  std::filesystem::create_directories(frames);
  const hbtest::GeneratedCard& expected = hbtest::kGeneratedCards[1];
  auto card = hbtest::loadGeneratedCard(expected.number, HB_SOURCE_DIR "/tests/cardscanner");
  ASSERT_NE(card, nullptr);
  // Held at the guide of the portrait screen, a little unsteadily.
  const double tilts[] = {1.2, -0.6, 0.3, -1.1, 0.8, -0.2};
  for (size_t i = 0; i < std::size(tilts); ++i) {
    IplImagePtr luma = hbtest::cardFrameLuma(*card, tilts[i], i % 3 == 2, 1);
    auto image = plat::Image::imageWithPixels(luma->width, luma->height, plat::Image::PixelFormat::Gray8,
                                              reinterpret_cast<const uint8_t*>(luma->imageData), luma->widthStep);
    ASSERT_TRUE(image->writePng(frames / ("frame_" + std::to_string(i) + ".png")));
  }
  const std::filesystem::path scenario = temp / "card.scenario";
  std::ofstream(scenario) << "wait-for-page\n"
                          << "camera-frames " << frames.string() << " 15\n"
                          << "tap-text Card scanner: scan a payment card\n"
                          << "wait-until 20 document.getElementById('card-answer') != null && "
                             "document.getElementById('card-answer').textContent == 'No card scanned yet.'\n"
                          << "tap-text scan card\n"
                          << "expect-view Cancel\n"
                          // The confirmation screen (its title) once the scan view has read the card,
                          // which takes a few frames (longer on a slow machine).
                          << "wait-for-view 60 Card\n"
                          << "snapshot card-confirm\n"
                          << "tap-view Done\n"
                          << "wait-until 10 document.getElementById('card-answer').textContent.indexOf('Card number') == 0\n"
                          << "eval document.getElementById('card-answer').textContent\n";
  const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario", scenario.string(),
                                                "--snapshot", (temp / "snapshots").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(std::string("eval: Card number: ") + expected.number), std::string::npos) << run.output;
}

// The demo's committed scenario, run as a user runs it: a pattern set through
// the page, the lock on return unlocked by a traced finger (the scenario's
// expect-view steps fail the run otherwise), the page hearing the life cycle
// and the opened URL, the steps printing what they delivered, and snapshots.
TEST(HbhostTest, TheDemoScenarioDrivesTheApplicationLikeAPhone) {
  hbtest::TempDir temp;
  const std::filesystem::path snapshots = temp / "snapshots";
  const HostRun run = runHost(temp / "device", {"run", HB_SOURCE_DIR "/app/demo", "--scenario",
                                                HB_SOURCE_DIR "/app/demo/return.scenario", "--snapshot",
                                                snapshots.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* text : {
           "[console.log] Event: resign", "[console.log] Event: pause", "[console.log] Event: resume",
           "[console.log] Event: active", "scenario line 29: expect-view 忘记密码",
           "scenario line 33: expect-no-view 忘记密码", "[console.log] Opened URL: hbdemo://greet?name=Ada", "open URL handled",
           "remote notification arrives while the application is active", "icon badge: 1",
           "[console.log] Native answered: Hello, Ada!", "interface orientation: landscape-right",
           "eval: Events: active, pause, resign, resume", "hbhost: scenario ended the application",
       }) {
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
  // The opened URL reaches the page once; an ordinary launch prints no script error.
  const std::string opened = "Opened URL: hbdemo://greet?name=Ada";
  EXPECT_EQ(run.output.find(opened), run.output.rfind(opened)) << run.output;
  EXPECT_EQ(run.output.find("ReferenceError"), std::string::npos) << run.output;
  for (const char* name : {"launched.png", "locked.png", "alert.png", "landscape.png", "returned.png", "window.png"}) {
    EXPECT_TRUE(std::filesystem::exists(snapshots / name)) << name << "\n" << run.output;
  }
}

// The camera page: pictures picked in the image picker reach the page as a
// file and as Base64 data, a cancel as an error, and cleanup ends with the
// temporary files gone.
TEST(HbhostTest, TheCameraScenarioTakesAndPicksPictures) {
  hbtest::TempDir temp;
  const std::filesystem::path snapshots = temp / "snapshots";
  const std::string scenario = demoScenarioFromSourceFolder("camera.scenario");
  const HostRun run = runHost(temp / "device",
                              {"run", HB_SOURCE_DIR "/app/demo", "--scenario", "-", "--snapshot", snapshots.string()},
                              scenario);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[console.log] Camera: Picture file: file://"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hb_photo_001.jpg"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[console.log] Camera: Library picture: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[console.log] Camera error: no image selected"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[console.log] Camera: Temporary pictures deleted."), std::string::npos) << run.output;
  for (const char* name : {"camera-file.png", "camera-library.png"}) {
    EXPECT_TRUE(std::filesystem::exists(snapshots / name)) << name << "\n" << run.output;
  }
}

// The position and network page: the connection type and each real change of
// it, a position after the permission prompt, a watch following a track
// file, and the location hardware's failure reaching the watch.
TEST(HbhostTest, TheLocationScenarioFollowsTheNetworkAndATrack) {
  hbtest::TempDir temp;
  const std::filesystem::path snapshots = temp / "snapshots";
  const HostRun run = runHost(temp / "device",
                              {"run", HB_SOURCE_DIR "/app/demo", "--scenario", "-", "--snapshot", snapshots.string()},
                              demoScenarioFromSourceFolder("location.scenario"));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* text : {"[console.log] Connection: wifi", "[console.log] Connection: cellular",
                           "[console.log] Connection: none", "eval: 52.51940, 13.40120 (\u00b15 m)",
                           "eval: 3 positions, last ", "locationManager::didFailWithError (null)",
                           "eval: code 2: The operation couldn\u2019t be completed. (kCLErrorDomain error 2.)"}) {
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
  // Each change of type reaches the page once: the second "cellular" step changes nothing.
  EXPECT_EQ(run.output.find("[console.log] Connection: cellular"), run.output.rfind("[console.log] Connection: cellular"))
      << run.output;
  for (const char* name : {"location-watch.png", "location-stopped.png"}) {
    EXPECT_TRUE(std::filesystem::exists(snapshots / name)) << name << "\n" << run.output;
  }
}
