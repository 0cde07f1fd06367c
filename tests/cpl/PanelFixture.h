// The main dialog on a machine of the test's own, created in this process as the program
// creates it, with what a test reads back: element visibility, check marks and texts, the
// status block, the registry and the notification area.
#pragma once
#include <gtest/gtest.h>

#include <commctrl.h>
#include <testsupport.h>
#include <velno/winstation.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AsioPage.h"
#include "MainDialog.h"
#include "StatusBlock.h"

namespace cpltest {

class PanelTest : public ::testing::Test {
 protected:
  void StartMachine(const nlohmann::json& profile = nlohmann::json::object()) {
    machine_ = std::make_unique<velno::testing::TempMachine>(profile);
  }

  // The dialog as the program opens it (modeless here, so the test keeps the thread).
  void OpenPanel() {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
    InitCommonControlsEx(&icc);
    dlg_ = std::make_unique<CTolvaACPLUIDlg>();
    ASSERT_TRUE(dlg_->Create(IDD_SKIN_DIALOG));
    Pump();
  }
  void ClosePanel() {
    if (block_ != nullptr) UnmapViewOfFile(block_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    block_ = nullptr;
    mapping_ = nullptr;
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    Pump();
  }
  void TearDown() override {
    ClosePanel();
    machine_.reset();
  }

  static void Pump() { velno::winstation::Pump(30); }
  // Runs the dialog for a while (its timer ticks once a second).
  static void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) velno::winstation::Pump(10, 50);
  }
  // Runs the dialog until the condition holds or the time is up; returns how long it took.
  template <class Condition>
  static DWORD PumpUntil(Condition condition, DWORD limitMs = 5000) {
    DWORD start = GetTickCount();
    while (!condition() && GetTickCount() - start < limitMs) velno::winstation::Pump(10, 50);
    return GetTickCount() - start;
  }

  // A velnosim command while this thread keeps the panel's messages going.
  void Velnosim(std::vector<std::string> args) {
    std::atomic<bool> done{false};
    velno::testing::ProcessResult result;
    std::thread run([&] {
      result = velno::testing::RunProcess(velno::testing::BinDir() + "/velnosim", args, 60);
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 60000);
    run.join();
    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    Pump();
  }

  bool Visible(const char* name) {
    CWnd* element = Element(name);
    EXPECT_NE(nullptr, element) << name;
    return element != nullptr && element->IsWindowVisible();
  }
  bool Checked(const char* name) { return dlg_->GetButtonCheck(name) != 0; }
  std::string Text(const char* label) {
    CSkinLabel* element = dlg_->FindLabel(label);
    EXPECT_NE(nullptr, element) << label;
    return element ? std::string((LPCSTR)element->m_strText) : "";
  }
  CWnd* Element(const char* name) {
    if (CWnd* b = dlg_->FindButton(name)) return b;
    if (CWnd* s = dlg_->FindSlider(name)) return s;
    return dlg_->FindLabel(name);
  }
  // A click on an element, as a person makes it.
  void Click(const char* name) {
    CWnd* element = Element(name);
    ASSERT_NE(nullptr, element) << name;
    CRect r;
    element->GetWindowRect(&r);
    dlg_->ScreenToClient(&r);
    ASSERT_TRUE(velno::winstation::Click(dlg_->m_hWnd, r.CenterPoint().x, r.CenterPoint().y));
    Pump();
  }
  // Every element of the skin that is visible now.
  std::vector<std::string> VisibleElements() {
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < dlg_->m_buttons.GetSize(); ++i)
      if (dlg_->m_buttons[i]->IsWindowVisible()) names.push_back((LPCSTR)dlg_->m_buttons[i]->m_strName);
    for (INT_PTR i = 0; i < dlg_->m_sliders.GetSize(); ++i)
      if (dlg_->m_sliders[i]->IsWindowVisible()) names.push_back((LPCSTR)dlg_->m_sliders[i]->m_strName);
    for (INT_PTR i = 0; i < dlg_->m_labels.GetSize(); ++i)
      if (dlg_->m_labels[i]->IsWindowVisible()) names.push_back((LPCSTR)dlg_->m_labels[i]->m_strName);
    return names;
  }

  // The status block as a driver sees it (this process's own view).
  StatusBlock* Block() {
    if (block_ == nullptr) {
      BOOL created = FALSE;
      block_ = MapStatusBlock(&mapping_, &created);
    }
    return block_;
  }
  LONG Field(LONG StatusBlock::*field) { return BlockGet(Block(), field); }
  void SetField(LONG StatusBlock::*field, LONG value) { BlockSet(Block(), field, value); }

  static void SetDword(HKEY root, const char* subKey, const char* name, DWORD value) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  static bool ReadDword(HKEY root, const char* subKey, const char* name, DWORD* value) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = sizeof *value, type = 0;
    bool read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                type == REG_DWORD;
    RegCloseKey(key);
    return read;
  }
  static void SetUserSetting(const char* name, DWORD value) {
    SetDword(HKEY_CURRENT_USER, "Software\\ASIO\\Velno-HD", name, value);
  }
  static void SetPageFlag(const char* name, DWORD value) {
    SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velno\\Velno-HD", name, value);
  }

  std::unique_ptr<velno::testing::TempMachine> machine_;
  std::unique_ptr<CTolvaACPLUIDlg> dlg_;
  HANDLE mapping_ = nullptr;
  StatusBlock* block_ = nullptr;
};

}  // namespace cpltest
