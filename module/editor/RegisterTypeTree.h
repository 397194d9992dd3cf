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

// The text a dictionary row shows in the tree and in the edit: its name as
// stored, except that the two "股份有限公司" rows under "100" and "200" get
// one and two trailing blanks, so that every row's text finds its own node.
// `parentCode` is the row's parent code untrimmed, "" for null.
QString registerTypeText(const QString &name, const QString &parentCode);

// A stored code as the tree keeps it: trimmed, at most five characters.
QString registerNodeCode(const QString &code);

} // namespace orva
