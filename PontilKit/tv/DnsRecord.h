#pragma once

#include <string>
#include <vector>

namespace pontil {

// One resource record of an mDNS answer, reduced to text; class, cache-flush
// bit and TTL are not kept. A value type; any thread.
struct DnsRecord {
    std::string name;  // labels joined with ".", no trailing dot
    int type = 0;      // 1 (A), 12 (PTR), 16 (TXT) or 33 (SRV)
    // A: the dotted address; PTR: the target name; TXT: one element per
    // string; SRV: the port in decimal, a space and the target name.
    std::vector<std::string> data;

    friend bool operator==(const DnsRecord&, const DnsRecord&) = default;
};

}  // namespace pontil
