#include "profilewindow.h"

#include "pseudoterminal.h"
#include "base/encodings.h"
#include "terminal/keys.h"
#include "terminal/zorazkeybindingmgr.h"
#include "terminal/zorazprofilemgrs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <QVBoxLayout>

namespace pf {

using namespace termkeys;

namespace {

zOrazKeyBindingMgr &kb() { return zOrazKeyBindingMgr::singleInstance(); }
zOrazTerminalProfileMgr &terms() { return zOrazTerminalProfileMgr::singleInstance(); }
zOrazDisplayProfileMgr &displays() { return zOrazDisplayProfileMgr::singleInstance(); }

QString keyListTitle(int index)
{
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
    while (end < t.size() && t[end].isDigit() && end < 10)
        ++end;
    return t.left(end).toInt();
}

QColor qcolor(const std::optional<ProfileColor> &c)
{
    return c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)) : QColor();
}

const char *const kTerminalBoxes[7] = {"Silence bell", "Show bell", "Blinking cursor", "Close when the program ends",
                                       "Double-width characters", "Send an idle character (anti-idle)",
                                       "Report the mouse to programs"};

} // namespace

ProfileWindow::ProfileWindow(QWidget *parent)
    : QDialog(parent)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("Profiles"));
    setWindowTitle(tr("Terminal Profiles"));

    // ---- keyboard
    auto *kbPage = new QWidget;
    auto *kbLayout = new QVBoxLayout(kbPage);
    auto *kbTop = new QHBoxLayout;
    m_kbSelector = new QComboBox(kbPage);
    auto *kbAdd = new QPushButton(tr("Add…"), kbPage);
    m_kbDelete = new QPushButton(tr("Delete"), kbPage);
    kbTop->addWidget(m_kbSelector, 1);
    kbTop->addWidget(kbAdd);
    kbTop->addWidget(m_kbDelete);
    kbLayout->addLayout(kbTop);
    auto *optionRow = new QHBoxLayout;
    optionRow->addWidget(new QLabel(tr("Alt key acts as:"), kbPage));
    m_optionKey = new QButtonGroup(this);
    const QStringList modes{tr("Normal"), tr("Meta"), tr("Esc+")};
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(modes[i], kbPage);
        m_optionKey->addButton(r, i);
        optionRow->addWidget(r);
    }
    optionRow->addStretch();
    kbLayout->addLayout(optionRow);
    m_mappings = new QTableWidget(0, 2, kbPage);
    m_mappings->setHorizontalHeaderLabels({tr("Key"), tr("Action")});
    m_mappings->horizontalHeader()->setStretchLastSection(true);
    m_mappings->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_mappings->setSelectionMode(QAbstractItemView::SingleSelection);
    m_mappings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kbLayout->addWidget(m_mappings);
    auto *mapRow = new QHBoxLayout;
    auto *entryAdd = new QPushButton(tr("Add Mapping…"), kbPage);
    m_kbEntryDelete = new QPushButton(tr("Delete Mapping"), kbPage);
    mapRow->addWidget(entryAdd);
    mapRow->addWidget(m_kbEntryDelete);
    mapRow->addStretch();
    kbLayout->addLayout(mapRow);
    m_tabs->addTab(kbPage, tr("Keyboard"));
    connect(m_kbSelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) keyboardProfileChanged(); });
    connect(m_optionKey, &QButtonGroup::idClicked, this, [this](int id) { kb().setOptionKey(id, keyboardProfile()); });
    connect(m_mappings, &QTableWidget::itemSelectionChanged, this,
            [this] { m_kbEntryDelete->setEnabled(!m_mappings->selectedItems().isEmpty()); });
    connect(entryAdd, &QPushButton::clicked, this, &ProfileWindow::openAddMappingSheet);
    connect(m_kbEntryDelete, &QPushButton::clicked, this, [this] {
        const int row = m_mappings->currentRow();
        if (row < 0 || m_mappings->selectedItems().isEmpty()) {
            QApplication::beep();
            return;
        }
        kb().deleteEntryAtIndex(row, keyboardProfile());
        keyboardProfileChanged();
    });

    // ---- terminal
    auto *termPage = new QWidget;
    auto *termForm = new QFormLayout(termPage);
    auto *termTop = new QHBoxLayout;
    m_termSelector = new QComboBox(termPage);
    auto *termAdd = new QPushButton(tr("Add…"), termPage);
    m_termDelete = new QPushButton(tr("Delete"), termPage);
    termTop->addWidget(m_termSelector, 1);
    termTop->addWidget(termAdd);
    termTop->addWidget(m_termDelete);
    termForm->addRow(termTop);
    m_termType = new QComboBox(termPage);
    m_termType->addItems({QStringLiteral("xterm-color"), QStringLiteral("xterm"), QStringLiteral("vt100"),
                          QStringLiteral("vt102"), QStringLiteral("ansi"), QStringLiteral("linux")});
    termForm->addRow(tr("Terminal type:"), m_termType);
    m_encoding = new QComboBox(termPage);
    std::vector<EncodingInfo> encodings = availableEncodings();
    std::sort(encodings.begin(), encodings.end(), [](const EncodingInfo &a, const EncodingInfo &b) {
        return QString::localeAwareCompare(QString::fromUtf8(a.displayName), QString::fromUtf8(b.displayName)) < 0;
    });
    for (const EncodingInfo &e : encodings)
        m_encoding->addItem(QString::fromUtf8(e.displayName), e.number);
    termForm->addRow(tr("Encoding:"), m_encoding);
    m_scrollback = new QLineEdit(termPage);
    termForm->addRow(tr("Scrollback lines:"), m_scrollback);
    for (int i = 0; i < 7; ++i) {
        m_termBoxes[i] = new QCheckBox(tr(kTerminalBoxes[i]), termPage);
        termForm->addRow(m_termBoxes[i]);
    }
    m_idleChar = new QLineEdit(termPage);
    termForm->addRow(tr("Idle character:"), m_idleChar);
    m_tabs->addTab(termPage, tr("Terminal"));
    connect(m_termSelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) terminalProfileChanged(); });
    connect(m_termType, &QComboBox::textActivated, this, [this](const QString &t) { terms().setType(t, terminalProfile()); });
    connect(m_encoding, &QComboBox::activated, this,
            [this](int i) { terms().setEncoding(m_encoding->itemData(i).toUInt(), terminalProfile()); });
    connect(m_scrollback, &QLineEdit::textEdited, this,
            [this](const QString &t) { terms().setScrollbackLines(leadingInt(t), terminalProfile()); });
    connect(m_idleChar, &QLineEdit::textEdited, this,
            [this](const QString &t) { terms().setIdleChar(leadingInt(t), terminalProfile()); });
    for (int i = 0; i < 7; ++i) {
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
    auto *dispPage = new QWidget;
    auto *dispLayout = new QVBoxLayout(dispPage);
    auto *dispTop = new QHBoxLayout;
    m_displaySelector = new QComboBox(dispPage);
    auto *dispAdd = new QPushButton(tr("Add…"), dispPage);
    m_displayDelete = new QPushButton(tr("Delete"), dispPage);
    dispTop->addWidget(m_displaySelector, 1);
    dispTop->addWidget(dispAdd);
    dispTop->addWidget(m_displayDelete);
    dispLayout->addLayout(dispTop);
    auto *grid = new QGridLayout;
    const QStringList named{tr("Text"), tr("Background"), tr("Bold"), tr("Selection"), tr("Selected text"), tr("Cursor"),
                            tr("Cursor text")};
    for (int t = 0; t < 23; ++t) {
        m_colors[t] = new QPushButton(dispPage);
        m_colors[t]->setFixedSize(36, 20);
        m_colors[t]->setToolTip(t < 16 ? tr("ANSI %1").arg(t) : named[t - 16]);
        connect(m_colors[t], &QPushButton::clicked, this, [this, t] { chooseColor(t); });
        if (t < 16) {
            grid->addWidget(m_colors[t], 1 + t / 8, 1 + t % 8);
        } else {
            grid->addWidget(new QLabel(named[t - 16], dispPage), 3 + (t - 16) / 4, 2 * ((t - 16) % 4));
            grid->addWidget(m_colors[t], 3 + (t - 16) / 4, 2 * ((t - 16) % 4) + 1);
        }
    }
    grid->addWidget(new QLabel(tr("ANSI:"), dispPage), 1, 0);
    dispLayout->addLayout(grid);
    auto *dispForm = new QFormLayout;
    m_fontField = new QLineEdit(dispPage);
    m_fontField->setReadOnly(true);
    m_naFontField = new QLineEdit(dispPage);
    m_naFontField->setReadOnly(true);
    auto *fontRow = new QHBoxLayout;
    auto *fontButton = new QPushButton(tr("Choose…"), dispPage);
    fontRow->addWidget(m_fontField, 1);
    fontRow->addWidget(fontButton);
    dispForm->addRow(tr("Font:"), fontRow);
    auto *naRow = new QHBoxLayout;
    auto *naButton = new QPushButton(tr("Choose…"), dispPage);
    naRow->addWidget(m_naFontField, 1);
    naRow->addWidget(naButton);
    dispForm->addRow(tr("Non-ASCII font:"), naRow);
    m_spacingWidth = new QSlider(Qt::Horizontal, dispPage);
    m_spacingHeight = new QSlider(Qt::Horizontal, dispPage);
    for (QSlider *s : {m_spacingWidth, m_spacingHeight})
        s->setRange(50, 200);
    dispForm->addRow(tr("Character width:"), m_spacingWidth);
    dispForm->addRow(tr("Line height:"), m_spacingHeight);
    m_columns = new QLineEdit(dispPage);
    m_rows = new QLineEdit(dispPage);
    m_transparency = new QLineEdit(dispPage);
    dispForm->addRow(tr("Columns:"), m_columns);
    dispForm->addRow(tr("Rows:"), m_rows);
    dispForm->addRow(tr("Transparency (%):"), m_transparency);
    m_antiAlias = new QCheckBox(tr("Anti-aliased text"), dispPage);
    m_disableBold = new QCheckBox(tr("No bold text"), dispPage);
    m_useImage = new QCheckBox(tr("Background picture"), dispPage);
    m_image = new QLabel(dispPage);
    m_image->setFixedSize(64, 40);
    m_image->setScaledContents(true);
    dispForm->addRow(m_antiAlias);
    dispForm->addRow(m_disableBold);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(m_useImage);
    imageRow->addWidget(m_image);
    imageRow->addStretch();
    dispForm->addRow(imageRow);
    dispLayout->addLayout(dispForm);
    m_tabs->addTab(dispPage, tr("Display"));
    connect(m_displaySelector, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) displayProfileChanged(); });
    connect(fontButton, &QPushButton::clicked, this, [this] { chooseFont(false); });
    connect(naButton, &QPushButton::clicked, this, [this] { chooseFont(true); });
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
    connect(m_transparency, &QLineEdit::textEdited, this,
            [this](const QString &t) { displays().setTransparency(t.trimmed().toDouble() / 100.0, displayProfile()); });
    connect(m_antiAlias, &QCheckBox::clicked, this, [this](bool on) { displays().setWindowAntiAlias(on, displayProfile()); });
    connect(m_disableBold, &QCheckBox::clicked, this, [this](bool on) { displays().setDisableBold(on, displayProfile()); });
    connect(m_useImage, &QCheckBox::clicked, this, &ProfileWindow::chooseBackgroundImage);

    for (QPushButton *add : {kbAdd, termAdd, dispAdd}) {
        connect(add, &QPushButton::clicked, this, [this] {
            bool ok = false;
            const QString name = QInputDialog::getText(this, tr("Add Profile"), tr("Name:"), QLineEdit::Normal, QString(), &ok);
            if (ok && !name.isEmpty())
                addProfile(name);
        });
    }
    for (QPushButton *del : {m_kbDelete, m_termDelete, m_displayDelete}) {
        connect(del, &QPushButton::clicked, this, [this] {
            if (QMessageBox::question(this, tr("Delete Profile"), tr("Delete this profile?")) == QMessageBox::Yes)
                deleteProfile();
        });
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

QString ProfileWindow::keyboardProfile() const { return m_kbSelector->currentText(); }
QString ProfileWindow::terminalProfile() const { return m_termSelector->currentText(); }
QString ProfileWindow::displayProfile() const { return m_displaySelector->currentText(); }

void ProfileWindow::fillSelectors()
{
    m_filling = true;
    auto refill = [](QComboBox *box, const QStringList &names) {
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
    m_kbDelete->setEnabled(!p.isEmpty() && !kb().isGlobalProfile(p));
    if (QAbstractButton *b = m_optionKey->button(std::clamp(kb().optionKeyForProfile(p), 0, 2)))
        b->setChecked(true);
    const int n = m_kbSelector->count() == 0 ? 0 : kb().numberOfEntriesInProfile(p);
    m_mappings->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        m_mappings->setItem(i, 0, new QTableWidgetItem(kb().keyCombinationAtIndex(i, p)));
        m_mappings->setItem(i, 1, new QTableWidgetItem(kb().actionForKeyCombinationAtIndex(i, p)));
    }
    m_kbEntryDelete->setEnabled(false);
}

void ProfileWindow::terminalProfileChanged()
{
    const QString p = terminalProfile();
    m_filling = true;
    m_termType->setCurrentText(terms().typeForProfile(p));
    const int e = m_encoding->findData(terms().encodingForProfile(p));
    m_encoding->setCurrentIndex(e);
    m_scrollback->setText(QString::number(terms().scrollbackLinesForProfile(p)));
    const bool values[7] = {terms().silenceBellForProfile(p), terms().showBellForProfile(p), terms().blinkCursorForProfile(p),
                            terms().closeOnSessionEndForProfile(p), terms().doubleWidthForProfile(p),
                            terms().sendIdleCharForProfile(p), terms().xtermMouseReportingForProfile(p)};
    for (int i = 0; i < 7; ++i)
        m_termBoxes[i]->setChecked(values[i]);
    m_idleChar->setText(QString::number(terms().idleCharForProfile(p)));
    m_termDelete->setEnabled(!p.isEmpty() && !terms().isDefaultProfile(p));
    m_filling = false;
}

void ProfileWindow::displayProfileChanged()
{
    const QString p = displayProfile();
    m_filling = true;
    for (int t = 0; t < 23; ++t) {
        const QColor c = qcolor(displays().color(t, p));
        m_colors[t]->setStyleSheet(c.isValid() ? QStringLiteral("background-color: %1").arg(c.name()) : QString());
    }
    const QString image = displays().backgroundImageForProfile(p);
    const QPixmap pixmap(image);
    m_useImage->setChecked(!image.isEmpty() && !pixmap.isNull());
    m_image->setPixmap(image.isEmpty() ? QPixmap() : pixmap);
    m_transparency->setText(QString::number(int(displays().transparencyForProfile(p) * 100 + 1e-9)));
    m_disableBold->setChecked(displays().disableBoldForProfile(p));
    m_antiAlias->setChecked(displays().windowAntiAliasForProfile(p));
    const QFont font = fontForSpec(displays().windowFontForProfile(p));
    const QFont na = fontForSpec(displays().windowNAFontForProfile(p));
    m_fontField->setText(QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSizeF()));
    m_fontField->setFont(font);
    m_naFontField->setText(QStringLiteral("%1 %2").arg(na.family()).arg(na.pointSizeF()));
    m_naFontField->setFont(na);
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

QList<bool> ProfileWindow::actionItemsEnabled() const
{
    const bool global = kb().isGlobalProfile(keyboardProfile());
    QList<bool> out;
    for (int a = 0; a <= KeyAction::Ignore; ++a)
        out << (global || a >= KeyAction::SendEscape);
    return out;
}

int ProfileWindow::firstActionItem() const
{
    return kb().isGlobalProfile(keyboardProfile()) ? 0 : KeyAction::SendEscape;
}

void ProfileWindow::addMapping(int keyIndex, bool option, bool control, bool shift, bool command, int action,
                               const QString &text, const QString &keyCodeText)
{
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
        if (ok && !t.isEmpty())
            kb().addEntryForKeyCode(code & 0xffff, mask, action, text, p);
    }
    keyboardProfileChanged();
}

void ProfileWindow::openAddMappingSheet()
{
    QDialog sheet(this);
    sheet.setWindowTitle(tr("Add Mapping"));
    sheet.setWindowModality(Qt::WindowModal);
    auto *form = new QFormLayout(&sheet);
    auto *key = new QComboBox(&sheet);
    for (int i = 0; i < zOrazKeyBindingMgr::kKeyListSize; ++i)
        key->addItem(keyListTitle(i));
    auto *code = new QLineEdit(&sheet);
    auto *alt = new QCheckBox(tr("Alt"), &sheet), *ctrl = new QCheckBox(tr("Ctrl"), &sheet);
    auto *shift = new QCheckBox(tr("Shift"), &sheet), *meta = new QCheckBox(tr("Meta"), &sheet);
    auto *action = new QComboBox(&sheet);
    const QList<bool> enabled = actionItemsEnabled();
    for (int a = 0; a <= KeyAction::Ignore; ++a) {
        action->addItem(zOrazKeyBindingMgr::actionName(a));
        if (!enabled[a])
            qobject_cast<QStandardItemModel *>(action->model())->item(a)->setEnabled(false);
    }
    action->setCurrentIndex(firstActionItem());
    auto *text = new QLineEdit(&sheet);
    auto mods = new QHBoxLayout;
    for (QCheckBox *b : {alt, ctrl, shift, meta})
        mods->addWidget(b);
    form->addRow(tr("Key:"), key);
    form->addRow(tr("Key code (hex):"), code);
    form->addRow(tr("Modifiers:"), mods);
    form->addRow(tr("Action:"), action);
    form->addRow(tr("Text:"), text);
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
    update();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
    connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    form->addRow(buttons);
    if (sheet.exec() == QDialog::Accepted)
        addMapping(key->currentIndex(), alt->isChecked(), ctrl->isChecked(), shift->isChecked(), meta->isChecked(),
                   action->currentIndex(), text->text(), code->text());
}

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
    selector->setCurrentText(name);
    keyboardProfileChanged();
    terminalProfileChanged();
    displayProfileChanged();
    return true;
}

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
    const QFont current = fontForSpec(nonAscii ? displays().windowNAFontForProfile(p) : displays().windowFontForProfile(p));
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, tr("Font"), QFontDialog::MonospacedFonts);
    if (!ok)
        return;
    const FontSpec spec{f.family(), f.pointSizeF()};
    nonAscii ? displays().setWindowNAFont(spec, p) : displays().setWindowFont(spec, p);
    displayProfileChanged();
}

void ProfileWindow::chooseColor(int type)
{
    const QString p = displayProfile();
    const QColor c = QColorDialog::getColor(qcolor(displays().color(type, p)), this);
    if (!c.isValid())
        return;
    const QColor rgb = c.toRgb();
    displays().setColor(ProfileColor{rgb.redF(), rgb.greenF(), rgb.blueF()}, type, p);
    displayProfileChanged();
}

void ProfileWindow::chooseBackgroundImage(bool on)
{
    const QString p = displayProfile();
    if (!on) {
        m_image->setPixmap(QPixmap());
        displays().setBackgroundImage(QString(), p);
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("Background Picture"), QDir::homePath(),
                                                      tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.svg)"));
    const QPixmap pixmap(path);
    if (path.isEmpty() || pixmap.isNull()) {
        m_useImage->setChecked(false);
        return;
    }
    m_image->setPixmap(pixmap);
    displays().setBackgroundImage(path, p);
}

} // namespace pf
