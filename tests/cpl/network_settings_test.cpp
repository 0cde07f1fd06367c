// The network settings dialog, driven as a person drives it: the adapters of the machine's
// profile listed once each (refresh included), the chosen adapter's address shown in the dialog
// and, after OK, in TXT_LOCAL_IP; no IPv4 adapter: the label hidden and 127.0.0.1 shown; the
// discovery datagram heard by rmctsend at the chosen adapter's directed broadcast address.
#include <velno/winstation.h>

#include <cstring>

#include "RemoteTestSupport.h"

namespace remotetest {
namespace {

std::string ComboText(HWND dlg, int index) {
  char text[RMCT_DESCRIPTION_SIZE + 8] = {};
  SendDlgItemMessageA(dlg, CRmctNic::IDC_ADAPTERS, CB_GETLBTEXT, (WPARAM)index, (LPARAM)text);
  return text;
}

int ComboCount(HWND dlg) { return (int)SendDlgItemMessageA(dlg, CRmctNic::IDC_ADAPTERS, CB_GETCOUNT, 0, 0); }

std::string ShownAddress(HWND dlg) {
  DWORD a = 0;
  SendDlgItemMessageA(dlg, CRmctNic::IDC_LOCAL_IP, IPM_GETADDRESS, 0, (LPARAM)&a);
  return std::to_string(FIRST_IPADDRESS(a)) + "." + std::to_string(SECOND_IPADDRESS(a)) + "." +
         std::to_string(THIRD_IPADDRESS(a)) + "." + std::to_string(FOURTH_IPADDRESS(a));
}

class NetworkSettingsTest : public RemoteTest {
 protected:
  void Open(const nlohmann::json& profile) {
    Start(profile);
    page_ = std::make_unique<CPPageRemoteCtrl>(dlg_.get());
    EXPECT_EQ(1, page_->Init());
    dlg_->page = page_.get();
  }
  void TearDown() override {
    page_.reset();
    RemoteTest::TearDown();
  }
  // The settings button clicked on the skin, the person doing the steps in the dialog.
  void WithSettings(std::function<void(HWND)> steps) {
    Person person(std::move(steps));
    dlg_->ClickButton("BTN_RMCT_NETWORK_SET");
    // the dialog runs modally inside the click's handling, in the pumping below
    EXPECT_TRUE(PumpUntil([&] { return person.Done(); }, 30000));
    person.Join();
  }
  std::unique_ptr<CPPageRemoteCtrl> page_;
};

TEST_F(NetworkSettingsTest, ChoosingTheSecondAdapterAndOkShowsItsAddress) {
  Open(TwoAdapterProfile());
  EXPECT_TRUE(dlg_->LabelShown("TXT_LOCAL_IP"));
  EXPECT_EQ("127.0.0.2", dlg_->LabelText("TXT_LOCAL_IP"));

  std::string shownBefore, shownAfter, port;
  WithSettings([&](HWND dlg) {
    shownBefore = ShownAddress(dlg);
    Person::ChooseAdapter(dlg, 1);
    shownAfter = ShownAddress(dlg);
    char text[16] = {};
    GetDlgItemTextA(dlg, CRmctNic::IDC_PORT, text, sizeof text);
    port = text;
    Person::ClickControl(dlg, IDOK);
  });
  EXPECT_EQ("127.0.0.2", shownBefore);
  EXPECT_EQ("127.1.2.3", shownAfter);
  EXPECT_EQ("5566", port);
  EXPECT_EQ("127.1.2.3", dlg_->LabelText("TXT_LOCAL_IP"));
  EXPECT_TRUE(dlg_->LabelShown("TXT_LOCAL_IP"));

  // the dialog opens on the choice; another choice cancelled changes nothing
  WithSettings([&](HWND dlg) {
    shownBefore = ShownAddress(dlg);
    Person::ChooseAdapter(dlg, 0);
    Person::ClickControl(dlg, IDCANCEL);
  });
  EXPECT_EQ("127.1.2.3", shownBefore);
  EXPECT_EQ("127.1.2.3", dlg_->LabelText("TXT_LOCAL_IP"));
}

TEST_F(NetworkSettingsTest, RefreshListsEachAdapterOnce) {
  Open(TwoAdapterProfile());
  std::vector<std::vector<std::string>> lists;
  WithSettings([&](HWND dlg) {
    for (int i = 0; i < 4; ++i) {
      if (i) Person::ClickControl(dlg, CRmctNic::IDC_REFRESH);
      std::vector<std::string> list;
      for (int k = 0; k < ComboCount(dlg); ++k) list.push_back(ComboText(dlg, k));
      lists.push_back(list);
    }
    Person::ClickControl(dlg, IDCANCEL);
  });
  std::vector<std::string> expected{"Loopback Test Adapter A", "Loopback Test Adapter B"};
  ASSERT_EQ(4u, lists.size());
  for (const auto& list : lists) EXPECT_EQ(expected, list);
}

TEST_F(NetworkSettingsTest, WithoutAnIpv4AdapterTheLabelIsHiddenAndTheDialogShowsLoopback) {
  const nlohmann::json profiles[] = {
      {{"network", {{"adapters", nlohmann::json::array()}}}},
      {{"network", {{"adapters", {Adapter("Disconnected Adapter", "0.0.0.0", "0.0.0.0")}}}}},
  };
  for (const auto& profile : profiles) {
    SCOPED_TRACE(profile.dump());
    Open(profile);
    EXPECT_FALSE(dlg_->LabelShown("TXT_LOCAL_IP"));
    std::string shown, refreshed;
    int count = -1;
    WithSettings([&](HWND dlg) {
      shown = ShownAddress(dlg);
      Person::ClickControl(dlg, CRmctNic::IDC_REFRESH);
      refreshed = ShownAddress(dlg);
      count = ComboCount(dlg);
      // announcing needs an adapter: nothing is sent, the dialog stays usable
      Person::ClickControl(dlg, CRmctNic::IDC_NOTIFY);
      Person::ClickControl(dlg, IDOK);
    });
    EXPECT_EQ("127.0.0.1", shown);
    EXPECT_EQ("127.0.0.1", refreshed);
    EXPECT_EQ(0, count);
    EXPECT_FALSE(dlg_->LabelShown("TXT_LOCAL_IP"));
    TearDown();
  }
}

// "Notify Remote Controller" sends the 17 bytes from an ephemeral port to the directed
// broadcast address of the chosen adapter, at the port in the dialog.
TEST_F(NetworkSettingsTest, DiscoveryDatagramReachesTheChosenAdaptersBroadcastAddress) {
  Open(TwoAdapterProfile());
  const std::string port = std::to_string(FreePort());
  velno::testing::ProcessResult heard;
  std::thread listener([&] { heard = velno::testing::RunProcess(Tool(), {"listen", "--port", port, "--count", "2", "--timeout", "8000", "--json"}); });
  Sleep(300);
  WithSettings([&](HWND dlg) {
    SetDlgItemTextA(dlg, CRmctNic::IDC_PORT, port.c_str());
    Person::ChooseAdapter(dlg, 1);
    Person::ClickControl(dlg, CRmctNic::IDC_NOTIFY);
    Sleep(100);
    Person::ChooseAdapter(dlg, 0);
    Person::ClickControl(dlg, CRmctNic::IDC_NOTIFY);
    Person::ClickControl(dlg, IDCANCEL);
  });
  listener.join();
  ASSERT_EQ(0, heard.exitCode) << heard.out << heard.err;
  auto j = nlohmann::json::parse(heard.out);
  ASSERT_EQ(2u, j["datagrams"].size());
  const char* expectedTo[] = {"127.1.255.255", "127.255.255.255"};
  for (int k = 0; k < 2; ++k) {
    const auto& d = j["datagrams"][k];
    EXPECT_EQ(expectedTo[k], d["to"]);
    EXPECT_EQ(17, d["length"]);
    EXPECT_EQ("4d697274546563684e6f74696679424300", d["hex"]);
    EXPECT_TRUE(d["discovery"].get<bool>());
    EXPECT_NE(":" + port, d["from"].get<std::string>().substr(d["from"].get<std::string>().find(':')));
  }
}

TEST(NetworkSettingsList, OnlyAddressedAdaptersAreListedAndAtMostSixteen) {
  nlohmann::json adapters = nlohmann::json::array();
  adapters.push_back(Adapter("Disconnected", "0.0.0.0", "0.0.0.0"));
  adapters.push_back(Adapter(std::string(140, 'L'), "127.0.0.2", "255.0.0.0"));
  for (int i = 0; i < 17; ++i) adapters.push_back(Adapter("Adapter " + std::to_string(i), "127.0.3." + std::to_string(10 + i), "255.255.255.0"));
  adapters[5]["type"] = "wireless";
  velno::testing::TempMachine machine(nlohmann::json{{"network", {{"adapters", adapters}}}});
  CRmctNic nic;
  nic.LoadAdapterList(FALSE);
  RmctAdapterList list;
  nic.GetAdapterList(&list);
  ASSERT_EQ(16, list.nCount);
  EXPECT_EQ(0, list.nSelected);
  EXPECT_EQ(5566, list.nPort);
  EXPECT_EQ(std::string(131, 'L'), list.szDescriptions[0]);  // the long description cut to fit
  EXPECT_EQ(inet_addr("127.0.0.2"), list.dwAddresses[0]);
  EXPECT_EQ(inet_addr("255.0.0.0"), list.dwMasks[0]);
  EXPECT_STREQ("Adapter 14", list.szDescriptions[15]);  // the 16th addressed one; the rest left out
  EXPECT_EQ(inet_addr("127.0.3.24"), list.dwAddresses[15]);
  EXPECT_EQ((DWORD)MIB_IF_TYPE_ETHERNET, list.dwTypes[1]);
  EXPECT_EQ((DWORD)IF_TYPE_IEEE80211, list.dwTypes[4]);
}

TEST(NetworkSettingsList, SetAdapterListTakesOnlyAListOfOneToSixteenWithAChoiceBelowSixteen) {
  struct Case {
    int count, selected;
    bool taken;
  } cases[] = {{1, 0, true}, {16, 15, true}, {2, 5, true}, {0, 0, false}, {17, 0, false}, {2, 16, false}, {2, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.selected));
    RmctAdapterList in{};
    in.nCount = c.count;
    in.nSelected = c.selected;
    in.nPort = 6000;
    in.dwAddresses[0] = inet_addr("127.0.0.9");
    CRmctNic nic;
    nic.SetAdapterList(in);
    RmctAdapterList out;
    nic.GetAdapterList(&out);
    EXPECT_EQ(c.taken ? c.count : 0, out.nCount);
    EXPECT_EQ(c.taken ? 6000 : 5566, out.nPort);
    EXPECT_EQ(c.taken ? in.dwAddresses[0] : 0u, out.dwAddresses[0]);
  }
}

}  // namespace
}  // namespace remotetest
