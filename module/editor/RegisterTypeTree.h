#pragma once
// The registration-type tree's payloads and the window state that owns them.
#include <QString>

#include <memory>
#include <vector>

namespace orva {

// The payload of one tree node, one per dictionary row shown.
struct TNodeMessage
{
    QString Code;     // the row's code, trimmed, at most five characters
    int Selected = 0; // the row's SELECTED value
    int HasChild = 0; // the row's HasChild value
};

// Every payload attached to a node of the tree edit. The nodes only point
// at them; they live until FreeNodeMessages (or the window) frees them.
struct RegisterTreeState
{
    std::vector<std::unique_ptr<TNodeMessage>> payloads;

    TNodeMessage *add(std::unique_ptr<TNodeMessage> m)
    {
        payloads.push_back(std::move(m));
        return payloads.back().get();
    }
};

} // namespace orva
