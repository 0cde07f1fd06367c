// The remote-control section on the skin: "Start Server" starts the listener and is checked
// while it runs, a second click stops it and hides TXT_REMOTE_IP; a port in use leaves the
// button unchecked; the settings dialog opened and closed while the listener runs leaves it
// receiving; deleting the section stops it.
#include <velno/winstation.h>

#include "RemoteTestSupport.h"

namespace remotetest {
namespace {

class RemotePageTest : public RemoteTest {
 protected:
  void SetUp() override {
    Start(TwoAdapterProfile());
    page_ = new CPPageRemoteCtrl(dlg_.get());
    page_->Init();
    dlg_->page = page_;
    port_ = FreePort();
    UsePort(page_, port_);
  }
  void TearDown() override {
    delete page_;
    RemoteTest::TearDown();
  }
  void Click(LPCSTR name) {
    dlg_->ClickButton(name);
    PumpFor(50);
  }
  bool Checked() { return dlg_->GetButtonCheck("BTN_RMCT_START_SVR") != 0; }
  bool Enabled() {
    CSkinButton* b = dlg_->FindButton("BTN_RMCT_START_SVR");
    return b && b->IsWindowEnabled();
  }
  // Sends a datagram and reports whether it reached the window.
  bool Receives(BYTE marker) {
    size_t before = dlg_->deliveries.size();
    SendDatagram(port_, {marker});
    PumpUntil([&] { return dlg_->deliveries.size() > before; }, 1500);
    return dlg_->deliveries.size() > before && dlg_->deliveries.back().bytes[RMCT_SLOT_PAYLOAD] == marker;
  }
  CPPageRemoteCtrl* page_ = nullptr;
  u_short port_ = 0;
};

TEST_F(RemotePageTest, StartServerChecksTheButtonAndASecondClickStopsIt) {
  EXPECT_FALSE(Checked());
  Click("BTN_RMCT_START_SVR");
  EXPECT_TRUE(Checked());
  EXPECT_TRUE(Enabled());
  EXPECT_FALSE(PortFree(port_));
  EXPECT_TRUE(Receives(0x11));
  EXPECT_EQ(0u, dlg_->deliveries[0].slot);

  dlg_->ShowLabel("TXT_REMOTE_IP", TRUE);
  Click("BTN_RMCT_START_SVR");
  EXPECT_FALSE(Checked());
  EXPECT_TRUE(Enabled());
  EXPECT_FALSE(dlg_->LabelShown("TXT_REMOTE_IP"));
  EXPECT_TRUE(PortFree(port_));
  EXPECT_FALSE(Receives(0x12));

  // started again, the ring starts again at slot 0
  Click("BTN_RMCT_START_SVR");
  EXPECT_TRUE(Receives(0x13));
  EXPECT_EQ(0u, dlg_->deliveries.back().slot);
}

TEST_F(RemotePageTest, PortInUseLeavesTheButtonUnchecked) {
  SOCKET holder = BindPort(port_);
  ASSERT_NE(INVALID_SOCKET, holder);
  Click("BTN_RMCT_START_SVR");
  EXPECT_FALSE(Checked());
  EXPECT_TRUE(Enabled());
  closesocket(holder);
  // nothing of the failed start is left behind: the next click starts
  Click("BTN_RMCT_START_SVR");
  EXPECT_TRUE(Checked());
  EXPECT_TRUE(Receives(0x21));
}

TEST_F(RemotePageTest, SettingsOpenedAndClosedWhileRunningLeaveTheListenerReceiving) {
  Click("BTN_RMCT_START_SVR");
  ASSERT_TRUE(Checked());
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    size_t before = dlg_->deliveryCount;
    // a datagram that arrives while the dialog is open reaches the window through its loop
    Person person([&](HWND dlg) {
      SendDatagram(port_, {0x31});
      for (int i = 0; i < 300 && dlg_->deliveryCount == before; ++i) Sleep(10);
      Person::ClickControl(dlg, button);
    });
    Click("BTN_RMCT_NETWORK_SET");
    EXPECT_TRUE(PumpUntil([&] { return person.Done(); }, 30000));
    person.Join();
    EXPECT_EQ(before + 1, dlg_->deliveries.size());
    EXPECT_TRUE(Checked());
    EXPECT_TRUE(Receives(0x32));
  }
}

TEST_F(RemotePageTest, DeletingTheSectionStopsTheListener) {
  Click("BTN_RMCT_START_SVR");
  ASSERT_TRUE(Receives(0x41));
  delete page_;
  page_ = nullptr;
  dlg_->page = nullptr;
  EXPECT_TRUE(PortFree(port_));
  EXPECT_FALSE(Receives(0x42));
}

// The device leaves while the settings dialog is open: the main dialog deletes the section from
// inside the dialog's loop. The dialog ends as cancelled and nothing of the section is touched.
TEST_F(RemotePageTest, SectionDeletedWhileItsSettingsAreOpenEndsTheDialog) {
  Click("BTN_RMCT_START_SVR");
  ASSERT_TRUE(Receives(0x51));
  const HWND main = dlg_->m_hWnd;
  Person person([main](HWND) { PostMessageA(main, StandInMainDialog::kDeletePage, 0, 0); });
  Click("BTN_RMCT_NETWORK_SET");
  EXPECT_TRUE(PumpUntil([&] { return person.Done(); }, 30000));
  person.Join();
  page_ = nullptr;  // deleted by the window
  EXPECT_EQ(nullptr, dlg_->page);
  EXPECT_EQ(nullptr, FindWindowA(nullptr, "Network Setting (Remote Control)"));
  EXPECT_TRUE(PortFree(port_));
  EXPECT_FALSE(Receives(0x52));
  EXPECT_TRUE(dlg_->IsWindowEnabled()) << "the main window stayed disabled after the dialog";
}

}  // namespace
}  // namespace remotetest
