#pragma once
// The base of the module's modal dialogs: the window font ("宋体", 12 pixels
// at 96 dpi), an icon of its own, and the position centred on the main form
// each time it is shown. It has no behaviour of its own.
#include <QDialog>
#include <QPointer>

namespace orva {

class TFrmModalAncestor : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmModalAncestor(QWidget *owner = nullptr);
    ~TFrmModalAncestor() override;

    // The form the dialog is centred on (its top-level window is used);
    // without one the dialog takes the toolkit's placement.
    void setMainForm(QWidget *form);
    QWidget *mainForm() const { return m_mainForm; }

    void setVisible(bool visible) override;

private:
    void centreOnMainForm();

    QPointer<QWidget> m_mainForm;
};

} // namespace orva
