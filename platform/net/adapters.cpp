// GetAdaptersInfo: the machine's adapters (the profile's list, or the host's interfaces) as
// the IP helper lays them out: the adapter records first, then the extra address records of
// adapters with more than one IPv4 address, all in the caller's one buffer.
#include <iphlpapi.h>
#include <velno/network.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Text into a zeroed field of N bytes: at most N - 1 of it, so that a NUL always ends it.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.c_str(), std::min(std::strlen(text.c_str()), N - 1));
}

void Fill(IP_ADDR_STRING* s, const velno::sim::network::Address& a) {
  std::memset(s, 0, sizeof *s);
  CopyText(s->IpAddress.String, a.address);
  CopyText(s->IpMask.String, a.mask);
}

}  // namespace

extern "C" DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG outBufLen) {
  if (!outBufLen) return ERROR_INVALID_PARAMETER;
  auto adapters = velno::sim::network::Adapters();
  if (adapters.empty()) return ERROR_NO_DATA;
  size_t extra = 0;
  for (const auto& a : adapters) extra += a.addresses.size() - 1;
  size_t need = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (!info || *outBufLen < need) {
    *outBufLen = (ULONG)need;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(info, 0, need);
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + adapters.size());
  for (size_t i = 0; i < adapters.size(); ++i) {
    const auto& a = adapters[i];
    IP_ADAPTER_INFO& r = info[i];
    r.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
    r.ComboIndex = a.index;
    CopyText(r.AdapterName, a.name);
    CopyText(r.Description, a.description);
    r.AddressLength = (UINT)std::min<size_t>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH);
    std::memcpy(r.Address, a.mac.data(), r.AddressLength);
    r.Index = a.index;
    r.Type = a.type;
    r.DhcpEnabled = a.dhcp;
    Fill(&r.IpAddressList, a.addresses[0]);
    IP_ADDR_STRING* last = &r.IpAddressList;
    for (size_t k = 1; k < a.addresses.size(); ++k) {
      Fill(more, a.addresses[k]);
      last->Next = more;
      last = more++;
    }
    Fill(&r.GatewayList, velno::sim::network::Address{a.gateway, "255.255.255.255"});
    Fill(&r.DhcpServer, velno::sim::network::Address{"", ""});
    Fill(&r.PrimaryWinsServer, velno::sim::network::Address{"0.0.0.0", "0.0.0.0"});
    Fill(&r.SecondaryWinsServer, velno::sim::network::Address{"0.0.0.0", "0.0.0.0"});
  }
  return ERROR_SUCCESS;
}
