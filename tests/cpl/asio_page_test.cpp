// The ASIO section over the drivers' status block: the block the panel makes on a fresh
// machine, what a refresh shows for each state and setting, the requests a driver raises, and
// the choices a person makes, kept in the registry.
#include "CplIds.h"
#include "PanelFixture.h"

namespace cpltest {
namespace {

// Each test starts a fresh machine in SetUp but opens the panel itself, so a test can first place
// user settings in the registry (SetUserSetting) that the panel reads when it opens and copies
// into the status block.
class AsioPageTest : public PanelTest {
 protected:
  void SetUp() override { StartMachine(); }
  // ASSERT_NE in a void helper returns only from the helper, not from the test; callers that go on
  // to use the section rely on the failure already being recorded.
  void OpenAsioPage() {
    OpenPanel();
    ASSERT_NE(nullptr, dlg_->m_pPageASIO) << "the device is present, so the ASIO section exists";
  }
  // The refresh command is sent with SendMessage, so the section rereads the block before the call
  // returns; Pump then dispatches whatever the refresh left queued before the test reads the skin.
  void Refresh() {
    dlg_->SendMessage(WM_COMMAND, ID_CPL_ASIO_REFRESH, 0);
    Pump();
  }
  // Returns the given names that are checked, in the order given; an empty vector means none.
  // Comparing with a one-element vector therefore demands that exactly that button, and no other,
  // is checked.
  std::vector<std::string> CheckedOf(std::initializer_list<const char*> names) {
    std::vector<std::string> checked;
    for (const char* name : names)
      if (Checked(name)) checked.push_back(name);
    return checked;
  }
};

// Ordered by length. The block counts in tenths of a millisecond: a request of 100 checks the 10
// ms button, 50 the 5 ms button and 200 the 20 ms button.
const std::initializer_list<const char*> kBufferButtons = {
    "BTN_ASIO_BFSZ_3MS",  "BTN_ASIO_BFSZ_5MS",  "BTN_ASIO_BFSZ_7MS",  "BTN_ASIO_BFSZ_10MS", "BTN_ASIO_BFSZ_15MS",
    "BTN_ASIO_BFSZ_20MS", "BTN_ASIO_BFSZ_30MS", "BTN_ASIO_BFSZ_50MS", "BTN_ASIO_BFSZ_100MS"};
// At most one of these is shown at a time, and none unless the driver is running.
const std::initializer_list<const char*> kIndicators = {"TXT_ASIOPCM", "TXT_ASIODSD", "TXT_ASIODSD128",
                                                        "TXT_ASIODSD256"};

// With no user settings the panel writes its defaults: request 100 (10 ms), 16 bits, and masks of
// 2, where bit value 2 stands for the 16-bit width. Only the 16-bit button is shown and checked.
TEST_F(AsioPageTest, AFreshMachineGetsTheBlockWithTheDefaultSettings) {
  OpenAsioPage();
  EXPECT_EQ(STATUS_BLOCK_MAGIC, Field(&StatusBlock::magic));
  EXPECT_EQ(1, Field(&StatusBlock::settingsLoaded));
  EXPECT_EQ(100, Field(&StatusBlock::reqBufferSize));
  EXPECT_EQ(16, Field(&StatusBlock::reqBits));
  EXPECT_EQ(2, Field(&StatusBlock::rateMask));
  EXPECT_EQ(2, Field(&StatusBlock::bitsMask));
  EXPECT_EQ(0, Field(&StatusBlock::changed)) << "the panel's own writes announce nothing";
  EXPECT_EQ("UNLOAD", Text("TXT_ASIOSTATE"));
  EXPECT_EQ("Not Available", Text("TXT_ASIODEVICE"));
  EXPECT_TRUE(Visible("BTN_ASIO_16B"));
  EXPECT_FALSE(Visible("BTN_ASIO_24B"));
  EXPECT_FALSE(Visible("BTN_ASIO_32B"));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_16B"}, CheckedOf({"BTN_ASIO_16B", "BTN_ASIO_24B", "BTN_ASIO_32B"}));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_BFSZ_10MS"}, CheckedOf(kBufferButtons));
  EXPECT_FALSE(Visible("TXT_ASIOSTATUS"));
  for (const char* indicator : kIndicators) EXPECT_FALSE(Visible(indicator)) << indicator;
}

// Every stored value is copied as it stands, including a width mask of 14 (2|4|8, all three
// widths) and a rate mask of 0x1FF. The registry name "SupporBitsPerSample" is used exactly as the
// panel spells it.
TEST_F(AsioPageTest, TheBlockIsFilledFromTheUsersSettings) {
  SetUserSetting("BufferSize", 50);
  SetUserSetting("BitsPerSample", 24);
  SetUserSetting("SupportSampleRate", 0x1FF);
  SetUserSetting("SupporBitsPerSample", 14);
  OpenAsioPage();
  EXPECT_EQ(50, Field(&StatusBlock::reqBufferSize));
  EXPECT_EQ(24, Field(&StatusBlock::reqBits));
  EXPECT_EQ(0x1FF, Field(&StatusBlock::rateMask));
  EXPECT_EQ(14, Field(&StatusBlock::bitsMask));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_24B"}, CheckedOf({"BTN_ASIO_16B", "BTN_ASIO_24B", "BTN_ASIO_32B"}));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_BFSZ_5MS"}, CheckedOf(kBufferButtons));
}

// Bit value 2 shows the 16-bit button, 4 the 24-bit button and 8 the 32-bit button. A mask of 0
// hides all three, and 8|2 shows only the 16- and 32-bit buttons.
TEST_F(AsioPageTest, WidthButtonsFollowTheSupportedWidths) {
  OpenAsioPage();
  struct Case {
    LONG bitsMask;
    bool shown16, shown24, shown32;
  };
  for (Case c : {Case{2, true, false, false}, Case{14, true, true, true}, Case{4, false, true, false},
                 Case{8 | 2, true, false, true}, Case{0, false, false, false}}) {
    SetField(&StatusBlock::bitsMask, c.bitsMask);
    Refresh();
    EXPECT_EQ(c.shown16, Visible("BTN_ASIO_16B")) << c.bitsMask;
    EXPECT_EQ(c.shown24, Visible("BTN_ASIO_24B")) << c.bitsMask;
    EXPECT_EQ(c.shown32, Visible("BTN_ASIO_32B")) << c.bitsMask;
  }
}

// Each refresh checks the first button whose length is at least the request. Tracing the cases: 30
// gives 3 ms, 31 passes 30 and lands on 50 (5 ms), 0 gives 3 ms, and 1000 gives 100 ms. A request
// of 1001 or more is above every length, so no button is checked.
TEST_F(AsioPageTest, BufferButtonsCheckTheFirstLengthAtLeastTheRequest) {
  OpenAsioPage();
  struct Case {
    LONG request;
    const char* checked;  // nullptr: none
  };
  for (Case c : {Case{80, "BTN_ASIO_BFSZ_10MS"}, Case{30, "BTN_ASIO_BFSZ_3MS"}, Case{0, "BTN_ASIO_BFSZ_3MS"},
                 Case{31, "BTN_ASIO_BFSZ_5MS"}, Case{1000, "BTN_ASIO_BFSZ_100MS"}, Case{1001, nullptr},
                 Case{1200, nullptr}}) {
    SetField(&StatusBlock::reqBufferSize, c.request);
    Refresh();
    std::vector<std::string> expected;
    if (c.checked) expected.push_back(c.checked);
    EXPECT_EQ(expected, CheckedOf(kBufferButtons)) << c.request;
  }
  EXPECT_FALSE(Visible("BTN_ASIO_BFSZ_3MS")) << "the 3 ms button is checked but never shown";
}

// A requested width that the block's mask does not offer (20 here) stays in the block until a
// refresh, which writes 16 back and checks the 16-bit button.
TEST_F(AsioPageTest, AnUnknownWidthBecomes16AtTheNextRefresh) {
  OpenAsioPage();
  SetField(&StatusBlock::bitsMask, 14);
  SetField(&StatusBlock::reqBits, 20);
  EXPECT_EQ(20, Field(&StatusBlock::reqBits)) << "nothing changes before the refresh";
  Refresh();
  EXPECT_EQ(16, Field(&StatusBlock::reqBits));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_16B"}, CheckedOf({"BTN_ASIO_16B", "BTN_ASIO_24B", "BTN_ASIO_32B"}));
}

// The status line's buffer length is runBuffer / runRate in milliseconds. For example, 441 / 44100
// gives 10.0 ms and 882 / 176400 gives 5.0 ms, while a rate of 0 gives 0.0 ms. The indicator is
// chosen as follows: PCM when dsdActive is 0, whatever dsd256 holds; DSD128 or DSD256 from their
// flags when it is 1; plain DSD otherwise.
TEST_F(AsioPageTest, EachStateShowsItsTextDeviceFormatAndIndicator) {
  OpenAsioPage();
  // The name is written straight into the shared block. It shows only in states 2 to 4; states 0,
  // 1 and the unknown 7 show "Not Available".
  strcpy(Block()->deviceName, "Velno-HD");
  struct Case {
    LONG state, rate, buffer, bits, dsdActive, dsd128, dsd256;
    const char* stateText;
    const char* device;
    const char* status;     // nullptr: hidden
    const char* indicator;  // nullptr: none shown
  };
  const Case cases[] = {
      {4, 44100, 441, 24, 0, 0, 0, "RUNNING", "Velno-HD", "2 Channel, 24 bits, 44100 Hz, Buffer 10.0 ms", "TXT_ASIOPCM"},
      {4, 88200, 882, 32, 1, 0, 0, "RUNNING", "Velno-HD", "2 Channel, 32 bits, 88200 Hz, Buffer 10.0 ms", "TXT_ASIODSD"},
      {4, 176400, 882, 32, 1, 1, 0, "RUNNING", "Velno-HD", "2 Channel, 32 bits, 176400 Hz, Buffer 5.0 ms", "TXT_ASIODSD128"},
      {4, 352800, 1764, 32, 1, 0, 1, "RUNNING", "Velno-HD", "2 Channel, 32 bits, 352800 Hz, Buffer 5.0 ms",
       "TXT_ASIODSD256"},
      // DSD has ended; the old rate flag stays until the next stream, and counts for nothing.
      {4, 96000, 480, 24, 0, 0, 1, "RUNNING", "Velno-HD", "2 Channel, 24 bits, 96000 Hz, Buffer 5.0 ms", "TXT_ASIOPCM"},
      // A rate not published yet: no division by zero.
      {4, 0, 441, 16, 0, 0, 0, "RUNNING", "Velno-HD", "2 Channel, 16 bits, 0 Hz, Buffer 0.0 ms", "TXT_ASIOPCM"},
      {3, 44100, 441, 24, 1, 0, 0, "PREPARED", "Velno-HD", nullptr, nullptr},
      {2, 44100, 100, 24, 0, 0, 0, "INITIALIZED", "Velno-HD", nullptr, nullptr},
      {1, 0, 0, 0, 0, 0, 0, "LOADED", "Not Available", nullptr, nullptr},
      {0, 0, 0, 0, 0, 0, 0, "UNLOAD", "Not Available", nullptr, nullptr},
      {7, 44100, 441, 24, 0, 0, 0, "UNLOAD", "Not Available", nullptr, nullptr},
  };
  // All seven fields are set for every case, so no value is carried over from the previous case
  // into the refresh.
  for (const Case& c : cases) {
    SetField(&StatusBlock::state, c.state);
    SetField(&StatusBlock::runRate, c.rate);
    SetField(&StatusBlock::runBuffer, c.buffer);
    SetField(&StatusBlock::runBits, c.bits);
    SetField(&StatusBlock::dsdActive, c.dsdActive);
    SetField(&StatusBlock::dsd128, c.dsd128);
    SetField(&StatusBlock::dsd256, c.dsd256);
    Refresh();
    SCOPED_TRACE(std::string(c.stateText) + " " + std::to_string(c.rate));
    EXPECT_EQ(c.stateText, Text("TXT_ASIOSTATE"));
    EXPECT_EQ(c.device, Text("TXT_ASIODEVICE"));
    // Only state 4 shows the status line and an indicator; for any other state both stay hidden.
    EXPECT_EQ(c.status != nullptr, Visible("TXT_ASIOSTATUS"));
    if (c.status) EXPECT_EQ(c.status, Text("TXT_ASIOSTATUS"));
    for (const char* indicator : kIndicators)
      EXPECT_EQ(c.indicator != nullptr && strcmp(indicator, c.indicator) == 0, Visible(indicator)) << indicator;
  }
  // After the cases, the plain DSD indicator's text is checked; it is labelled DSD64.
  EXPECT_EQ("DSD64", Text("TXT_ASIODSD"));
}

// PollRequests acts only when changed is set. A show request alone is left in the block. changed
// alone yields the refresh command, sent as WM_COMMAND, and clears changed. Both together yield
// the activate command and clear both fields.
TEST_F(AsioPageTest, DriverRequestsAreTakenOnlyWithAChange) {
  OpenAsioPage();
  CPPageASIO* page = dlg_->m_pPageASIO;
  UINT command = 0, message = 0;
  SetField(&StatusBlock::showRequest, 1);
  page->PollRequests(&command, &message);
  EXPECT_EQ(0u, command) << "a show request alone waits for a change";
  EXPECT_EQ(1, Field(&StatusBlock::showRequest));

  SetField(&StatusBlock::showRequest, 0);
  SetField(&StatusBlock::changed, 1);
  page->PollRequests(&command, &message);
  EXPECT_EQ((UINT)ID_CPL_ASIO_REFRESH, command);
  EXPECT_EQ((UINT)WM_COMMAND, message);
  EXPECT_EQ(0, Field(&StatusBlock::changed));

  // Reset so that the third poll's answer cannot be the value left over from the second poll.
  command = 0;
  SetField(&StatusBlock::showRequest, 1);
  SetField(&StatusBlock::changed, 1);
  page->PollRequests(&command, &message);
  EXPECT_EQ((UINT)ID_CPL_ACTIVATE, command);
  EXPECT_EQ(0, Field(&StatusBlock::changed));
  EXPECT_EQ(0, Field(&StatusBlock::showRequest));
}

// The poll timer looks at the block once a second.
TEST_F(AsioPageTest, AShowRequestWithAChangeBringsTheHiddenWindowBack) {
  OpenAsioPage();
  dlg_->ShowWindow(SW_HIDE);
  SetField(&StatusBlock::showRequest, 1);
  // 2.5 s covers at least two ticks of the one-second poll, so a missing reaction is not just bad
  // timing.
  PumpFor(2500);
  EXPECT_FALSE(dlg_->IsWindowVisible()) << "without a change the request waits";

  SetField(&StatusBlock::state, 4);
  SetField(&StatusBlock::runRate, 48000);
  SetField(&StatusBlock::runBuffer, 480);
  SetField(&StatusBlock::runBits, 24);
  SetField(&StatusBlock::changed, 1);
  // The helper's answer is taken here as the time waited; it is recorded as a test property so the
  // delay shows in the report.
  DWORD took = PumpUntil([&] { return dlg_->IsWindowVisible() != FALSE; }, 3000);
  EXPECT_TRUE(dlg_->IsWindowVisible());
  RecordProperty("shownAfterMs", (int)took);
  EXPECT_FALSE(dlg_->GetExStyle() & WS_EX_TOPMOST) << "raised for a moment only";
  EXPECT_EQ("RUNNING", Text("TXT_ASIOSTATE"));
  EXPECT_EQ("2 Channel, 24 bits, 48000 Hz, Buffer 10.0 ms", Text("TXT_ASIOSTATUS"));
  EXPECT_EQ(0, Field(&StatusBlock::showRequest));
}

// The bit mask is widened first so that the 24-bit button is offered before it is clicked. Clicks
// write the request into the block (20 ms becomes 200) without setting changed. After the panel
// closes, the choices are found in the user's registry key.
TEST_F(AsioPageTest, ChosenWidthAndLengthGoToTheBlockAndStayInTheRegistry) {
  OpenAsioPage();
  SetField(&StatusBlock::bitsMask, 14);
  Refresh();
  Click("BTN_ASIO_BFSZ_20MS");
  Click("BTN_ASIO_24B");
  EXPECT_EQ(200, Field(&StatusBlock::reqBufferSize));
  EXPECT_EQ(24, Field(&StatusBlock::reqBits));
  EXPECT_EQ(0, Field(&StatusBlock::changed));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_BFSZ_20MS"}, CheckedOf(kBufferButtons));
  EXPECT_EQ(std::vector<std::string>{"BTN_ASIO_24B"}, CheckedOf({"BTN_ASIO_16B", "BTN_ASIO_24B", "BTN_ASIO_32B"}));

  ClosePanel();
  DWORD value = 0;
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, "Software\\ASIO\\Velno-HD", "BufferSize", &value));
  EXPECT_EQ(200u, value);
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, "Software\\ASIO\\Velno-HD", "BitsPerSample", &value));
  EXPECT_EQ(24u, value);
  EXPECT_FALSE(ReadDword(HKEY_CURRENT_USER, "Software\\ASIO\\Velno-HD", "SupporBitsPerSample", &value))
      << "the supported widths are the drivers' to write";
}

// Another program made a block of that name: it is left alone, but the buttons still write
// their requests into it.
class ForeignBlockTest : public PanelTest {};

TEST_F(ForeignBlockTest, ABlockWithoutMagicIsNeitherShownNorFilled) {
  StartMachine();
  // The mapping is made before the panel opens, so the panel finds an existing block of that name.
  // Its pages come zero-filled, so magic is 0, and only state is set, to 4.
  HANDLE foreign = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, STATUS_BLOCK_SIZE, STATUS_BLOCK_NAME);
  ASSERT_NE(nullptr, foreign);
  StatusBlock* block = static_cast<StatusBlock*>(MapViewOfFile(foreign, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(nullptr, block);
  BlockSet(block, &StatusBlock::state, 4);
  OpenPanel();
  ASSERT_NE(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ(0, BlockGet(block, &StatusBlock::magic));
  EXPECT_EQ(0, BlockGet(block, &StatusBlock::settingsLoaded));
  // "Stop" is what the state label shows before any refresh; state 4 would have shown RUNNING had
  // the block been refreshed.
  EXPECT_EQ("Stop", Text("TXT_ASIOSTATE")) << "never refreshed";
  // The handler is called directly rather than through a click, and the request still reaches the
  // foreign block: 50 ms is written as 500.
  dlg_->OnSkinButtonClick("BTN_ASIO_BFSZ_50MS");
  EXPECT_EQ(500, BlockGet(block, &StatusBlock::reqBufferSize));
  BlockSet(block, &StatusBlock::changed, 1);
  UINT command = 0, message = 0;
  // Polling still works on a foreign block: changed yields the refresh command and is cleared.
  dlg_->m_pPageASIO->PollRequests(&command, &message);
  EXPECT_EQ((UINT)ID_CPL_ASIO_REFRESH, command);
  EXPECT_EQ(0, BlockGet(block, &StatusBlock::changed));
  ClosePanel();
  DWORD value = 0;
  EXPECT_FALSE(ReadDword(HKEY_CURRENT_USER, "Software\\ASIO\\Velno-HD", "BufferSize", &value))
      << "nothing of a foreign block is saved";
  // The test's own view and handle are released only after the panel has closed.
  UnmapViewOfFile(block);
  CloseHandle(foreign);
}

}  // namespace
}  // namespace cpltest
