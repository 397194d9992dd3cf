#include "UnitModalAncestor.h"

#include "formkit/Fonts.h"

#include <QStyle>

namespace orva {

TFrmModalAncestor::TFrmModalAncestor(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmModalAncestor"));
    setFont(fk::designFont());
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView, nullptr, this));
}

TFrmModalAncestor::~TFrmModalAncestor() = default;

void TFrmModalAncestor::setMainForm(QWidget *form)
{
    m_mainForm = form ? form->window() : nullptr;
}

void TFrmModalAncestor::setVisible(bool visible)
{
    // Placed before it appears, so that the toolkit's own placement (on the
    // screen, for a dialog without parent) does not apply.
    if (visible && !isVisible())
        centreOnMainForm();
    QDialog::setVisible(visible);
}

void TFrmModalAncestor::centreOnMainForm()
{
    if (!m_mainForm)
        return;
    ensurePolished();
    adjustSize();
    const QRect target = m_mainForm->frameGeometry();
    QRect mine = frameGeometry();
    mine.moveCenter(target.center());
    move(mine.topLeft());
}

} // namespace orva
