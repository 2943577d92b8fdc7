/*
 * Edits keyboard, terminal and display profiles on three tabs, with no OK step: a control writes
 * its change straight to the manager for the profile named in that tab's selector. The way back is
 * through keyboardProfileChanged(), terminalProfileChanged() and displayProfileChanged(), which
 * read a profile from its manager into the controls. While the selectors or controls are being
 * filled, m_filling keeps signals caused by the program from being taken for the user's edits.
 * Adding or deleting a profile refills the selectors and then reads all three tabs again, in that
 * order, because the tabs go by the selectors' current text.
 */
#include "profilewindow.h"

#include "pseudoterminal.h"
#include "base/encodings.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"
#include "terminal/keys.h"
#include "terminal/zorazkeybindingmgr.h"
#include "terminal/zorazprofilemgrs.h"
#include "ui_addmappingsheet.h"
#include "ui_profileeditor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QStandardItemModel>

#include <algorithm>
#include <iterator>

namespace pf {

using namespace termkeys;

namespace {

zOrazKeyBindingMgr &kb() { return zOrazKeyBindingMgr::singleInstance(); }
zOrazTerminalProfileMgr &terms() { return zOrazTerminalProfileMgr::singleInstance(); }
zOrazDisplayProfileMgr &displays() { return zOrazDisplayProfileMgr::singleInstance(); }

QString keyListTitle(int index)
{
    // This entry stands for a code typed by the user, so it has no key code to look a name up by.
    if (index == zOrazKeyBindingMgr::kHexCodeItem)
        return QStringLiteral("hex code");
    return zOrazKeyBindingMgr::keyName(zOrazKeyBindingMgr::keyCodeForListIndex(index));
}

// The whole number a text starts with ("35 %" reads 35), 0 when none.
int leadingInt(const QString &text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    // At most ten characters are taken, sign included, so "-12abc" gives -12. Ten digits can still
    // exceed an int: "9999999999" makes toInt() fail and answer 0, as does a lone "+".
    while (end < t.size() && t[end].isDigit() && end < 10)
        ++end;
    return t.left(end).toInt();
}

// No colour gives an invalid QColor, which callers recognise with isValid().
QColor qcolor(const std::optional<ProfileColor> &c)
{
    return c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)) : QColor();
}

} // namespace

ProfileWindow::ProfileWindow(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ProfileEditor>())
{
    // The window's controls come from its interface file.
    m_ui->setupUi(this);
    m_tabs = m_ui->tabs;

    // ---- keyboard
    m_kbSelector = m_ui->keyboardSelector;
    m_kbDelete = m_ui->keyboardDelete;
    m_kbEntryDelete = m_ui->mappingDelete;
    m_mappings = m_ui->mappings;
    m_optionKey = new QButtonGroup(this);
    QRadioButton *const modes[3] = {m_ui->optionKey0, m_ui->optionKey1, m_ui->optionKey2};
    // The button's id is the option key value itself: it is stored as it comes from idClicked and
    // used in keyboardProfileChanged() to find the button again.
    for (int i = 0; i < 3; ++i)
        m_optionKey->addButton(modes[i], i);
    // Refilling the selector emits this signal too, first for the cleared box and then for the new
    // names. The flag keeps the tab from being read for those passing states.
    connect(m_kbSelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) keyboardProfileChanged(); });
    connect(m_optionKey, &QButtonGroup::idClicked, this, [this](int id) { kb().setOptionKey(id, keyboardProfile()); });
    connect(m_mappings, &QTableWidget::itemSelectionChanged, this,
            [this] { m_kbEntryDelete->setEnabled(!m_mappings->selectedItems().isEmpty()); });
    connect(m_ui->mappingAdd, &QPushButton::clicked, this, &ProfileWindow::openAddMappingSheet);
    connect(m_kbEntryDelete, &QPushButton::clicked, this, [this] {
        const int row = m_mappings->currentRow();
        // A table can have a current row with nothing selected, so both are checked before
        // anything is deleted.
        if (row < 0 || m_mappings->selectedItems().isEmpty()) {
            QApplication::beep();
            return;
        }
        // Rows are filled in entry order, so the row number is the entry's index. Deleting entry 1
        // of three moves entry 2 down to 1, which is why the table is read again straight after.
        kb().deleteEntryAtIndex(row, keyboardProfile());
        keyboardProfileChanged();
    });

    // ---- terminal
    m_termSelector = m_ui->terminalSelector;
    m_termDelete = m_ui->terminalDelete;
    m_termType = m_ui->terminalType;
    m_encoding = m_ui->encoding;
    m_scrollback = m_ui->scrollback;
    m_idleChar = m_ui->idleChar;
    QCheckBox *const termBoxes[7] = {m_ui->terminalBox0, m_ui->terminalBox1, m_ui->terminalBox2, m_ui->terminalBox3,
                                     m_ui->terminalBox4, m_ui->terminalBox5, m_ui->terminalBox6};
    std::copy(std::begin(termBoxes), std::end(termBoxes), m_termBoxes);
    std::vector<EncodingInfo> encodings = availableEncodings();
    // Sorted by the shown name under the user's locale, so a position in the list says nothing
    // about the encoding. The number travels as item data and is what the handlers store and
    // search for.
    std::sort(encodings.begin(), encodings.end(), [](const EncodingInfo &a, const EncodingInfo &b) {
        return QString::localeAwareCompare(QString::fromUtf8(a.displayName), QString::fromUtf8(b.displayName)) < 0;
    });
    for (const EncodingInfo &e : encodings)
        m_encoding->addItem(QString::fromUtf8(e.displayName), e.number);
    connect(m_termSelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) terminalProfileChanged(); });
    // textActivated comes only from the user's choice, so setCurrentText() in
    // terminalProfileChanged() writes nothing back. The same holds for activated, textEdited and
    // clicked on the controls below, which therefore need no m_filling test.
    connect(m_termType, &QComboBox::textActivated, this, [this](const QString &t) { terms().setType(t, terminalProfile()); });
    connect(m_encoding, &QComboBox::activated, this,
            [this](int i) { terms().setEncoding(m_encoding->itemData(i).toUInt(), terminalProfile()); });
    // Runs on each keystroke: typing 500 stores 5, then 50, then 500. An emptied field stores 0.
    connect(m_scrollback, &QLineEdit::textEdited, this,
            [this](const QString &t) { terms().setScrollbackLines(leadingInt(t), terminalProfile()); });
    connect(m_idleChar, &QLineEdit::textEdited, this,
            [this](const QString &t) { terms().setIdleChar(leadingInt(t), terminalProfile()); });
    for (int i = 0; i < 7; ++i) {
        // The box number is captured by value, since the loop variable is gone when the click
        // comes. The cases must keep the order of values[] in terminalProfileChanged(); box 6
        // falls to the default case.
        connect(m_termBoxes[i], &QCheckBox::clicked, this, [this, i](bool on) {
            const QString p = terminalProfile();
            switch (i) {
            case 0: terms().setSilenceBell(on, p); break;
            case 1: terms().setShowBell(on, p); break;
            case 2: terms().setBlinkCursor(on, p); break;
            case 3: terms().setCloseOnSessionEnd(on, p); break;
            case 4: terms().setDoubleWidth(on, p); break;
            case 5: terms().setSendIdleChar(on, p); break;
            default: terms().setXtermMouseReporting(on, p); break;
            }
        });
    }

    // ---- display
    m_displaySelector = m_ui->displaySelector;
    m_displayDelete = m_ui->displayDelete;
    // The position in this array is the colour type passed to the display manager, from 0 to 22.
    // displayProfileChanged() relies on 16 and 17 being the text and background colours of its
    // font preview.
    QPushButton *const colors[23] = {
        m_ui->color0,  m_ui->color1,  m_ui->color2,  m_ui->color3,  m_ui->color4,  m_ui->color5,
        m_ui->color6,  m_ui->color7,  m_ui->color8,  m_ui->color9,  m_ui->color10, m_ui->color11,
        m_ui->color12, m_ui->color13, m_ui->color14, m_ui->color15, m_ui->color16, m_ui->color17,
        m_ui->color18, m_ui->color19, m_ui->color20, m_ui->color21, m_ui->color22};
    std::copy(std::begin(colors), std::end(colors), m_colors);
    for (int t = 0; t < 23; ++t)
        connect(m_colors[t], &QPushButton::clicked, this, [this, t] { chooseColor(t); });
    m_fontField = m_ui->fontField;
    m_naFontField = m_ui->nonAsciiFontField;
    m_spacingWidth = m_ui->spacingWidth;
    m_spacingHeight = m_ui->spacingHeight;
    m_columns = m_ui->columns;
    m_rows = m_ui->rows;
    m_transparency = m_ui->transparency;
    m_antiAlias = m_ui->antiAlias;
    m_disableBold = m_ui->disableBold;
    m_useImage = m_ui->useImage;
    m_image = m_ui->image;
    connect(m_displaySelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) displayProfileChanged(); });
    connect(m_ui->fontButton, &QPushButton::clicked, this, [this] { chooseFont(false); });
    connect(m_ui->nonAsciiFontButton, &QPushButton::clicked, this, [this] { chooseFont(true); });
    // valueChanged also fires for setValue(), unlike the clicked and textEdited signals, so the
    // sliders have to test m_filling. The slider counts hundredths: 110 stores 1.1.
    connect(m_spacingWidth, &QSlider::valueChanged, this, [this](int v) {
        if (!m_filling)
            displays().setWindowHorizontalCharSpacing(v / 100.0, displayProfile());
    });
    connect(m_spacingHeight, &QSlider::valueChanged, this, [this](int v) {
        if (!m_filling)
            displays().setWindowVerticalCharSpacing(v / 100.0, displayProfile());
    });
    connect(m_columns, &QLineEdit::textEdited, this, [this](const QString &t) { displays().setWindowColumns(leadingInt(t), displayProfile()); });
    connect(m_rows, &QLineEdit::textEdited, this, [this](const QString &t) { displays().setWindowRows(leadingInt(t), displayProfile()); });
    // The field shows percent and the profile keeps a fraction: "25" stores 0.25. Text that is no
    // number counts as 0.
    connect(m_transparency, &QLineEdit::textEdited, this,
            [this](const QString &t) { displays().setTransparency(t.trimmed().toDouble() / 100.0, displayProfile()); });
    connect(m_antiAlias, &QCheckBox::clicked, this, [this](bool on) { displays().setWindowAntiAlias(on, displayProfile()); });
    connect(m_disableBold, &QCheckBox::clicked, this, [this](bool on) { displays().setDisableBold(on, displayProfile()); });
    connect(m_useImage, &QCheckBox::clicked, this, &ProfileWindow::chooseBackgroundImage);

    // The three buttons share one handler, because addProfile() goes by the tab in front and not
    // by the button pressed.
    for (QPushButton *add : {m_ui->keyboardAdd, m_ui->terminalAdd, m_ui->displayAdd}) {
        connect(add, &QPushButton::clicked, this, [this] {
            bool ok = false;
            const QString name = QInputDialog::getText(this, tr("Add Profile"), tr("Name:"), QLineEdit::Normal, QString(), &ok);
            if (ok && !name.isEmpty())
                addProfile(name);
        });
    }
    for (QPushButton *del : {m_kbDelete, m_termDelete, m_displayDelete}) {
        connect(del, &QPushButton::clicked, this, [this] {
            // Asks first, since the deletion goes to the manager at once and this window has no
            // way to take it back.
            if (QMessageBox::question(this, tr("Delete Profile"), tr("Delete this profile?")) == QMessageBox::Yes)
                deleteProfile();
        });
    }
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

ProfileWindow::~ProfileWindow() = default;

QString ProfileWindow::keyboardProfile() const { return m_kbSelector->currentText(); }
QString ProfileWindow::terminalProfile() const { return m_termSelector->currentText(); }
QString ProfileWindow::displayProfile() const { return m_displaySelector->currentText(); }

// Lists the profile names anew and keeps each selector's choice if that name still exists. The
// change signals are held back meanwhile, so the caller must run the three ...ProfileChanged()
// methods afterwards, or the tabs would go on showing the former profile.
void ProfileWindow::fillSelectors()
{
    m_filling = true;
    auto refill = [](QComboBox *box, const QStringList &names) {
        // Read before clear(), which empties the current text.
        const QString keep = box->currentText();
        box->clear();
        box->addItems(names);
        if (names.contains(keep))
            box->setCurrentText(keep);
    };
    refill(m_kbSelector, kb().profiles().keys());
    refill(m_termSelector, terms().profiles().keys());
    refill(m_displaySelector, displays().profiles().keys());
    m_filling = false;
}

// Reads everything again each time it is called, so changes made elsewhere while the window was
// hidden are shown.
void ProfileWindow::showProfilesWindow()
{
    fillSelectors();
    keyboardProfileChanged();
    terminalProfileChanged();
    displayProfileChanged();
    show();
    raise();
    activateWindow();
}

void ProfileWindow::keyboardProfileChanged()
{
    const QString p = keyboardProfile();
    // The global profile cannot be deleted here, nor can an empty selection.
    m_kbDelete->setEnabled(!p.isEmpty() && !kb().isGlobalProfile(p));
    // Clamped to the three ids that exist, so a stored value out of range still checks a button.
    if (QAbstractButton *b = m_optionKey->button(std::clamp(kb().optionKeyForProfile(p), 0, 2)))
        b->setChecked(true);
    // With no profile in the selector the table is emptied without asking the manager for entries.
    const int n = m_kbSelector->count() == 0 ? 0 : kb().numberOfEntriesInProfile(p);
    m_mappings->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        // The table owns its items, and setItem() deletes the one it replaces, so refilling leaves
        // none behind.
        m_mappings->setItem(i, 0, new QTableWidgetItem(kb().keyCombinationAtIndex(i, p)));
        m_mappings->setItem(i, 1, new QTableWidgetItem(kb().actionForKeyCombinationAtIndex(i, p)));
    }
    // Stays off until the selection handler finds a selected entry.
    m_kbEntryDelete->setEnabled(false);
}

void ProfileWindow::terminalProfileChanged()
{
    const QString p = terminalProfile();
    m_filling = true;
    m_termType->setCurrentText(terms().typeForProfile(p));
    // Searches the item data for the encoding number. If the list does not have it, the answer is
    // -1 and the box shows no choice, while the profile keeps its value.
    const int e = m_encoding->findData(terms().encodingForProfile(p));
    m_encoding->setCurrentIndex(e);
    m_scrollback->setText(QString::number(terms().scrollbackLinesForProfile(p)));
    const bool values[7] = {terms().silenceBellForProfile(p), terms().showBellForProfile(p), terms().blinkCursorForProfile(p),
                            terms().closeOnSessionEndForProfile(p), terms().doubleWidthForProfile(p),
                            terms().sendIdleCharForProfile(p), terms().xtermMouseReportingForProfile(p)};
    for (int i = 0; i < 7; ++i)
        m_termBoxes[i]->setChecked(values[i]);
    m_idleChar->setText(QString::number(terms().idleCharForProfile(p)));
    // The default profile stays, so its delete button is off.
    m_termDelete->setEnabled(!p.isEmpty() && !terms().isDefaultProfile(p));
    m_filling = false;
}

void ProfileWindow::displayProfileChanged()
{
    const QString p = displayProfile();
    // Needed for the sliders: setValue() would otherwise write the rounded position back. A stored
    // spacing of 1.157 would turn into 115 and then 1.15 just by being shown.
    m_filling = true;
    for (int t = 0; t < 23; ++t) {
        const QColor c = qcolor(displays().color(t, p));
        // A colour the profile does not set gives an empty style sheet, which returns the button
        // to its normal look.
        m_colors[t]->setStyleSheet(c.isValid() ? QStringLiteral("background-color: %1").arg(c.name()) : QString());
    }
    const QString image = displays().backgroundImageForProfile(p);
    const QPixmap pixmap(image);
    // The box is checked only if the picture can be loaded. A path whose file is gone shows as
    // unchecked but remains in the profile until the user changes it.
    m_useImage->setChecked(!image.isEmpty() && !pixmap.isNull());
    m_image->setPixmap(image.isEmpty() ? QPixmap() : pixmap);
    // The small addend makes up for binary fractions before int() cuts: 0.29 * 100 comes out just
    // below 29 and would be shown as 28.
    m_transparency->setText(QString::number(int(displays().transparencyForProfile(p) * 100 + 1e-9)));
    m_disableBold->setChecked(displays().disableBoldForProfile(p));
    m_antiAlias->setChecked(displays().windowAntiAliasForProfile(p));
    const QFont font = fontForSpec(displays().windowFontForProfile(p));
    const QFont na = fontForSpec(displays().windowNAFontForProfile(p));
    m_fontField->setText(QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSizeF()));
    // The field is set in the chosen font, so it serves as a sample of it.
    m_fontField->setFont(font);
    m_naFontField->setText(QStringLiteral("%1 %2").arg(na.family()).arg(na.pointSizeF()));
    m_naFontField->setFont(na);
    // The two font fields preview the profile's text colour on its background, and only when both
    // are set.
    const QColor fg = qcolor(displays().color(16, p)), bg = qcolor(displays().color(17, p));
    for (QLineEdit *f : {m_fontField, m_naFontField}) {
        if (fg.isValid() && bg.isValid())
            f->setStyleSheet(QStringLiteral("color: %1; background-color: %2").arg(fg.name(), bg.name()));
    }
    m_spacingWidth->setValue(int(displays().windowHorizontalCharSpacingForProfile(p) * 100));
    m_spacingHeight->setValue(int(displays().windowVerticalCharSpacingForProfile(p) * 100));
    m_columns->setText(QString::number(displays().windowColumnsForProfile(p)));
    m_rows->setText(QString::number(displays().windowRowsForProfile(p)));
    m_displayDelete->setEnabled(!p.isEmpty() && !displays().isDefaultProfile(p));
    m_filling = false;
}

// Entry a of the list belongs to action code a, with Ignore included. The codes below SendEscape
// are open to the global profile alone.
QList<bool> ProfileWindow::actionItemsEnabled() const
{
    const bool global = kb().isGlobalProfile(keyboardProfile());
    QList<bool> out;
    for (int a = 0; a <= KeyAction::Ignore; ++a)
        out << (global || a >= KeyAction::SendEscape);
    return out;
}

// The first entry that actionItemsEnabled() leaves on. The two must agree, or the sheet would open
// on a disabled action.
int ProfileWindow::firstActionItem() const
{
    return kb().isGlobalProfile(keyboardProfile()) ? 0 : KeyAction::SendEscape;
}

// Takes the sheet's values as they are. keyIndex is a place in the key list, and keyCodeText is
// read only when that place is the hex entry. Text that is not a hexadecimal number adds no entry;
// the table is refreshed either way.
void ProfileWindow::addMapping(int keyIndex, bool option, bool control, bool shift, bool command, int action,
                               const QString &text, const QString &keyCodeText)
{
    // Each modifier is one bit, so the four flags combine into one mask in any order.
    unsigned mask = 0;
    if (option) mask |= KeyMask::Option;
    if (control) mask |= KeyMask::Control;
    if (shift) mask |= KeyMask::Shift;
    if (command) mask |= KeyMask::Command;
    const QString p = keyboardProfile();
    if (keyIndex != zOrazKeyBindingMgr::kHexCodeItem) {
        kb().addEntryForKey(keyIndex, mask, action, text, p);
    } else {
        // One hexadecimal number, nothing else.
        QString t = keyCodeText.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t = t.mid(2);
        bool ok = false;
        const uint code = t.toUInt(&ok, 16);
        // Empty text and numbers too large for 32 bits fail in toUInt(). Of the rest only the low
        // 16 bits are kept: "0x1F70A" is stored as 0xF70A.
        if (ok && !t.isEmpty())
            kb().addEntryForKeyCode(code & 0xffff, mask, action, text, p);
    }
    keyboardProfileChanged();
}

// Fills both lists so that an entry's position is the key index or action code itself, which lets
// addMapping() take currentIndex() unchanged.
void ProfileWindow::openAddMappingSheet()
{
    QDialog sheet(this);
    Ui::AddMappingSheet ui;
    ui.setupUi(&sheet);
    QComboBox *key = ui.key, *action = ui.action;
    QLineEdit *code = ui.code, *text = ui.text;
    for (int i = 0; i < zOrazKeyBindingMgr::kKeyListSize; ++i)
        key->addItem(keyListTitle(i));
    const QList<bool> enabled = actionItemsEnabled();
    for (int a = 0; a <= KeyAction::Ignore; ++a) {
        action->addItem(zOrazKeyBindingMgr::actionName(a));
        // Actions that are not allowed are greyed out and not left out, because a missing entry
        // would shift the codes after it. The cast works because a QComboBox uses a
        // QStandardItemModel by default.
        if (!enabled[a])
            qobject_cast<QStandardItemModel *>(action->model())->item(a)->setEnabled(false);
    }
    action->setCurrentIndex(firstActionItem());
    // Captures by reference, which holds because exec() below runs the sheet inside this function,
    // while the locals exist. A field that does not apply is also cleared, so no leftover text
    // reaches addMapping().
    auto update = [&] {
        code->setEnabled(key->currentIndex() == zOrazKeyBindingMgr::kHexCodeItem);
        text->setEnabled(action->currentIndex() == KeyAction::SendEscape || action->currentIndex() == KeyAction::SendHexCode);
        if (!code->isEnabled())
            code->clear();
        if (!text->isEnabled())
            text->clear();
    };
    connect(key, &QComboBox::currentIndexChanged, &sheet, update);
    connect(action, &QComboBox::currentIndexChanged, &sheet, update);
    // The lists were set before the connections were made, so the fields' first state has to be
    // worked out here.
    update();
    connect(ui.buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    connect(ui.buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    if (sheet.exec() == QDialog::Accepted)
        addMapping(key->currentIndex(), ui.alt->isChecked(), ui.ctrl->isChecked(), ui.shift->isChecked(), ui.meta->isChecked(),
                   action->currentIndex(), text->text(), code->text());
}

// The tab in front decides which kind of profile is made, and the one selected there is passed as
// the source. Empty and taken names are refused with a beep. The comparison heeds case, so "Work"
// and "work" can stand side by side.
bool ProfileWindow::addProfile(const QString &name)
{
    QComboBox *selector = m_tabs->currentIndex() == KeyboardTab ? m_kbSelector
                          : m_tabs->currentIndex() == TerminalTab ? m_termSelector
                                                                  : m_displaySelector;
    if (name.isEmpty() || selector->findText(name) >= 0) {
        QApplication::beep();
        return false;
    }
    const QString source = selector->currentText();
    switch (m_tabs->currentIndex()) {
    case KeyboardTab: kb().addProfileWithName(name, source); break;
    case TerminalTab: terms().addProfileWithName(name, source); break;
    default: displays().addProfileWithName(name, source); break;
    }
    fillSelectors();
    // fillSelectors() has just restored the former choice, so the new name is selected after it.
    // The tabs are then read explicitly, because the refill itself held the change signals back.
    selector->setCurrentText(name);
    keyboardProfileChanged();
    terminalProfileChanged();
    displayProfileChanged();
    return true;
}

// Acts on the profile shown on the tab in front. Its name is then no longer in the manager's list,
// so the selector moves to another entry, and the tabs must be read again to match.
void ProfileWindow::deleteProfile()
{
    switch (m_tabs->currentIndex()) {
    case KeyboardTab: kb().deleteProfileWithName(keyboardProfile()); break;
    case TerminalTab: terms().deleteProfileWithName(terminalProfile()); break;
    default: displays().deleteProfileWithName(displayProfile()); break;
    }
    fillSelectors();
    keyboardProfileChanged();
    terminalProfileChanged();
    displayProfileChanged();
}

void ProfileWindow::chooseFont(bool nonAscii)
{
    const QString p = displayProfile();
    // The picker starts from the font the profile has now, so the user changes it rather than
    // starting afresh.
    const QFont current = fontForSpec(nonAscii ? displays().windowNAFontForProfile(p) : displays().windowFontForProfile(p));
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, tr("Font"), QFontDialog::MonospacedFonts);
    if (!ok)
        return;
    const FontSpec spec{f.family(), f.pointSizeF()};
    nonAscii ? displays().setWindowNAFont(spec, p) : displays().setWindowFont(spec, p);
    // Reads the whole tab again, which renews the name and the sample in the font field.
    displayProfileChanged();
}

void ProfileWindow::chooseColor(int type)
{
    const QString p = displayProfile();
    const QColor c = QColorDialog::getColor(qcolor(displays().color(type, p)), this);
    // A cancelled dialog answers an invalid colour, and the profile keeps what it had.
    if (!c.isValid())
        return;
    // The picker may answer in another colour model, while the profile keeps red, green and blue.
    const QColor rgb = c.toRgb();
    displays().setColor(ProfileColor{rgb.redF(), rgb.greenF(), rgb.blueF()}, type, p);
    displayProfileChanged();
}

// Gets the state the box has after the click. Switching off clears the preview and the stored
// path; switching on asks for a picture and stores it only if it can be loaded.
void ProfileWindow::chooseBackgroundImage(bool on)
{
    const QString p = displayProfile();
    if (!on) {
        m_image->setPixmap(QPixmap());
        displays().setBackgroundImage(QString(), p);
        return;
    }
    FileDialog dialog(this, FileDialog::ExistingFile, tr("Background Picture"), FileDialog::homeFolder());
    dialog.setNameFilter(tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.svg)"));
    // The profile keeps the picture's path as text: only a path that is
    // its own text can be kept (an alias goes when the application ends).
    const QString path = textPaths::exactText(dialog.run());
    const QPixmap pixmap(path);
    if (path.isEmpty() || pixmap.isNull()) {
        // The click has already checked the box, so it is unchecked when no usable picture was
        // chosen. setChecked() emits no clicked signal, so this method is not entered again and
        // the profile's stored path stays as it was.
        m_useImage->setChecked(false);
        return;
    }
    m_image->setPixmap(pixmap);
    displays().setBackgroundImage(path, p);
}

} // namespace pf
