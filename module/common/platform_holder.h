// Owners of what the platform allocates: each frees its resource with the
// platform's own release function on every path.
#pragma once

#include <cstdlib>
#include <cstring>

#include "orve_acl.h"
#include "orve_sched.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_user.h"
#include "qarn_util.h"

template <class T, void (*Release)(T*)>
class PlatformHolder {
public:
    explicit PlatformHolder(T* resource = nullptr) : resource_(resource) {}
    ~PlatformHolder() { reset(); }
    PlatformHolder(const PlatformHolder&) = delete;
    PlatformHolder& operator=(const PlatformHolder&) = delete;

    T* get() const { return resource_; }
    T* operator->() const { return resource_; }
    explicit operator bool() const { return resource_ != nullptr; }
    // For platform calls that fill or reallocate the resource through its address.
    T** addr() { return &resource_; }
    // Gives up the resource without releasing it.
    T* release() {
        T* resource = resource_;
        resource_ = nullptr;
        return resource;
    }
    void reset(T* resource = nullptr) {
        if (resource_) Release(resource_);
        resource_ = resource;
    }

private:
    T* resource_;
};

inline void ReleaseMallocText(char* text) { std::free(text); }
// The argument record may carry a password: wiped before it is freed.
inline void ReleaseShareArgs(_ORVESHAREARGS* args) {
    if (args) explicit_bzero(args, sizeof(*args));
    std::free(args);
}

using ShareRecord = PlatformHolder<ORVESHARE, ORVEShareFree>;
using AclList = PlatformHolder<ORVE_ACL, ORVEACLFree>;
using AclEntry = PlatformHolder<ORVE_ACE, ORVEACLAceFree>;  // an entry not (yet) in a list
using UserRecord = PlatformHolder<ORVEUSER, ORVEUserFree>;
using GroupRecord = PlatformHolder<ORVEGROUP, ORVEGroupFree>;
using SzList = PlatformHolder<QARNSZLIST, QARNCSzListFree>;
using SzHash = PlatformHolder<QARNSZHASH, QARNCSzHashFree>;
using MResult = PlatformHolder<QARNCMRESULT, QARNCMResultFree>;  // result sets of calls on several items
using SnapChain = PlatformHolder<_tag_ORVESNAP_CHAIN, ORVEShareSnapEnumFree>;
using SchedTask = PlatformHolder<_tag_ORVESCHEDTASK, ORVESchedTaskFree>;
using PlatformText = PlatformHolder<char, QARNCStrPut>;  // texts released with QARNCStrPut
using MallocText = PlatformHolder<char, ReleaseMallocText>;  // texts released with free()
using ShareArgs = PlatformHolder<_ORVESHAREARGS, ReleaseShareArgs>;
