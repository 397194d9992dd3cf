#pragma once
// Windows only: a security descriptor whose protected access list gives the
// current user full access and nobody else any (nothing inherited from the
// folder), for files and folders that only their owner may read.
#include <windows.h>

namespace native {

class OwnerOnly
{
public:
    OwnerOnly();
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly &) = delete;
    OwnerOnly &operator=(const OwnerOnly &) = delete;

    // Null when the descriptor could not be made: nothing is created then.
    SECURITY_ATTRIBUTES *attributes();

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace native
