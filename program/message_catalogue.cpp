#include "program/message_catalogue.h"

#include "platform/io_check.h"
#include "platform/platform.h"

namespace {

constexpr char Separator = '@';

// The catalogue as it reads in the source: UTF-8 text, turned into code page 437
// bytes at compile time below. Messages are kept in order 1 to 11, each closed by
// the separator. "\a" is the bell that follows the leading line end of a warning.
constexpr char CatalogueSource[] =
    // 1: no parameters given
    "\r\n\a"
    "Keine Parameter angegeben !\r\n"
    "Hilfe mit VESKA /?\r\n"
    "@"
    // 2: the IRQ is missing
    "\r\n\a"
    "IRQ-Angabe fehlt !\r\n"
    "@"
    // 3: bad I/O address
    "\r\n\a"
    "Parameterfehler bei IO-Adresse !\r\n"
    "@"
    // 4: bad IRQ
    "\r\n\a"
    "Parameterfehler bei IRQ !\r\n"
    "@"
    // 5: IRQ not supported
    "\r\n\a"
    "Dieser IRQ wird nicht unterstützt !\r\n"
    "@"
    // 6: configuration file missing
    "\r\n\a"
    "Conf-File fehlt !\r\n"
    "@"
    // 7: press a key to end
    "\r\n"
    "zum Beenden Taste drücken\r\n"
    "@"
    // 8: more than five tones sent
    "\r\n\a"
    "5 ZEICHEN !!\r\n"
    "@"
    // 9: bad repeat-lock value
    "\r\n\a"
    "Parameterfehler bei Wiederholsperre !\r\n"
    "@"
    // 10: the converter and its wiring. ► and ◄ are the terminal marks 10h and 11h;
    // a terminal's mark points into the circuit at inputs and out of it at outputs.
    // A tee is a junction; where a vertical line passes a horizontal one unbroken,
    // the two cross without contact.
    "\r\n"
    "  VESKA benötigt einen sehr einfachen Konverter,der sich zwischen Empfänger-\r\n"
    "  ausgang und serieller Schnittstelle befindet.Er besteht aus einem\r\n"
    "  Operationsverstärker,der den NF-Pegel auf den Pegel der RS-232-Schnittstelle\r\n"
    "  anhebt.Die Stromversorgung des Konverters erfolgt aus der seriellen Schnitt-\r\n"
    "  stelle,so daß ein Netzteil normalerweise nicht benötigt wird.\r\n"
    "  Die 4 Dioden in Brückenschaltung schützen den µA741 vor Falschpolung.\r\n"
    "\r\n"
    "Funkgerät/Empfänger                                   Computer RS-232\r\n"
    "                                                        25-Pin  9-Pin\r\n"
    "                      ┌─────┬───────┐\r\n"
    "                      │   + │       │   ┌────────◄ DTR  20      4\r\n"
    "                      │   ──┴── 1µF ├┤◄─┴─┤◄┐\r\n"
    "                      │   ──┬── 16V │D1   D2│\r\n"
    "                      │     │       │   ┌───│──┬─◄ RTS   4      7\r\n"
    "                   │\\ │7   ─┴─      └┤◄─┴─┤◄┤  │\r\n"
    "NF Eingang       3 │ \\│ µA741 (o.ä)  D3   D4│  │\r\n"
    "►───││───┬─────────┤+ \\  6                  │  │\r\n"
    "   100nF │         │   >────────────────────│──│─► DSR   6      6\r\n"
    "        ┌┴┐    ┌───┤- /                     │  │\r\n"
    "   100k │ │   ┌┴┐2 │ /│                     │  │\r\n"
    "►──┐    └┬┘   │ │  │/ │4                    │  │\r\n"
    "   │     │    └┬┘     └─────┬───────────────┘  │\r\n"
    "  ─┴─   ─┴─    │ 100k     ──┴── 1µF            │\r\n"
    "PTT           ─┴─       + ──┬── 16V            │\r\n"
    "◄─────────┐                ─┴─                 │\r\n"
    "        C  \\│B  ┌────┐    D5                   │\r\n"
    "            ├───┤ 1k ├────┤◄───────────────────┘\r\n"
    "        E  /│   └────┘\r\n"
    "          │   2N2222 o.ä.                   ┌────◄ GND   7      5\r\n"
    "          │                                 │\r\n"
    "         ─┴─                               ─┴─\r\n"
    "\r\n"
    "                              ┌───┐     ┌───┐\r\n"
    "                     ┌─────┬──┤10k├──┬──┤220├─││─◄ TxD   2      3\r\n"
    "NF-     ┌───────┐   ┌┴┐10k │  └───┘  │  └───┘ 100nF\r\n"
    "◄───────┤1k-100k├───┤ │  ──┴──4n7  ──┴──4n7\r\n"
    "Ausgang └───────┘   └┬┘  ──┬──     ──┬──\r\n"
    "        je nach      │     │         │\r\n"
    "        Gerät       ─┴─   ─┴─       ─┴─\r\n"
    "◄──┐\r\n"
    "  ─┴─\r\n"
    "@"
    // 11: usage
    "\r\n"
    "  Aufruf:   VESKA <IO-Adresse,IRQ> [<Schalter>] [<Folge>]\r\n"
    "  bei hexadezimaler Angabe der IO-Adresse ein \"$\" vor die Zahlen setzen !\r\n"
    "  Beispiel: VESKA $3f8,4        Empfang,Anschluß des HamComm-Modems an COM1\r\n"
    "\t    VESKA $2f8,3        Empfang,Anschluß des HamComm-Modems an COM2\r\n"
    "\t    VESKA $3f8,4 04731  sendet die Folge \"04731\" mit Modem an COM1\r\n"
    "\t    VESKA /h            zeigt eine Schaltung des benötigten Konverters\r\n"
    "\t    VESKA /h > SCHALT   erzeugt ein File \"SCHALT\" mit dem Schaltplan\r\n"
    "\t    VESKA /?            dieser Hilfetext\r\n"
    "            VESKA $3f8,4 /P30   setzt die Wiederholsperre auf 30 sec.\r\n"
    "            VESKA $3f8,4 /D     schaltet die Druckerausgabe ein.\r\n"
    "@";

// The characters beyond ASCII that the catalogue may use, with their code page 437 bytes.
struct Cp437Char {
  uint32_t codePoint;
  uint8_t byte;
};
constexpr Cp437Char Cp437Chars[] = {
    {0x25BA, 0x10}, {0x25C4, 0x11},  // ► ◄
    {0x00FC, 0x81}, {0x00E4, 0x84}, {0x00F6, 0x94}, {0x00DF, 0xE1}, {0x00B5, 0xE6},  // ü ä ö ß µ
    {0x2502, 0xB3}, {0x2524, 0xB4}, {0x2510, 0xBF}, {0x2514, 0xC0}, {0x2534, 0xC1},  // │ ┤ ┐ └ ┴
    {0x252C, 0xC2}, {0x251C, 0xC3}, {0x2500, 0xC4}, {0x2518, 0xD9}, {0x250C, 0xDA},  // ┬ ├ ─ ┘ ┌
};
constexpr uint8_t NotInCatalogueSet = 0;

constexpr uint8_t Cp437ByteOf(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  for (const Cp437Char& c : Cp437Chars)
    if (c.codePoint == codePoint) return c.byte;
  return NotInCatalogueSet;
}

constexpr uint16_t SourceLength = sizeof(CatalogueSource) - 1;  // without the closing zero

struct EncodedCatalogue {
  uint8_t bytes[SourceLength];
  uint16_t length;
  bool allEncoded;
};

constexpr EncodedCatalogue EncodeCatalogue() {
  EncodedCatalogue out{};
  out.allEncoded = true;
  uint16_t at = 0;
  while (at < SourceLength) {
    const uint8_t lead = static_cast<uint8_t>(CatalogueSource[at]);
    uint32_t codePoint = lead;
    uint16_t width = 1;
    if (lead >= 0xE0) {
      width = 3;
      codePoint = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      width = 2;
      codePoint = lead & 0x1Fu;
    }
    for (uint16_t k = 1; k < width && at + k < SourceLength; ++k)
      codePoint = (codePoint << 6) | (static_cast<uint8_t>(CatalogueSource[at + k]) & 0x3Fu);
    const uint8_t byte = Cp437ByteOf(codePoint);
    if (byte == NotInCatalogueSet) out.allEncoded = false;
    out.bytes[out.length++] = byte;
    at = static_cast<uint16_t>(at + width);
  }
  return out;
}

constexpr EncodedCatalogue MessageCatalogue = EncodeCatalogue();
static_assert(MessageCatalogue.allEncoded, "a catalogue character has no code page 437 byte here");

constexpr uint16_t MessageStart(uint8_t n) {
  uint16_t at = 0;
  for (; n > 1; --n) {
    while (MessageCatalogue.bytes[at] != Separator) ++at;
    ++at;
  }
  return at;
}
constexpr uint16_t MessageLength(uint8_t n) {
  uint16_t at = MessageStart(n);
  uint16_t length = 0;
  while (MessageCatalogue.bytes[at + length] != Separator) ++length;
  return length;
}
constexpr uint16_t SeparatorCount() {
  uint16_t count = 0;
  for (uint16_t i = 0; i < MessageCatalogue.length; ++i)
    if (MessageCatalogue.bytes[i] == Separator) ++count;
  return count;
}

constexpr uint8_t LastMessage = Message::Usage;
static_assert(SeparatorCount() == LastMessage, "one separator after each message and none inside");
static_assert(MessageStart(LastMessage) + MessageLength(LastMessage) + 1 == MessageCatalogue.length,
              "nothing after the last separator");
static_assert(MessageLength(Message::NoParameters) == 52);
static_assert(MessageLength(Message::IrqMissing) == 23);
static_assert(MessageLength(Message::BadIoAddress) == 37);
static_assert(MessageLength(Message::BadIrq) == 30);
static_assert(MessageLength(Message::IrqNotSupported) == 40);
static_assert(MessageLength(Message::ConfigMissing) == 22);
static_assert(MessageLength(Message::PressKeyToEnd) == 29);
static_assert(MessageLength(Message::FiveCharacters) == 17);
static_assert(MessageLength(Message::BadRepeatLock) == 42);
static_assert(MessageLength(Message::Usage) == 676);

// No line of the wiring diagram may be wider than 69 characters.
constexpr uint16_t DiagramWidthLimit = 69;
constexpr bool DiagramFitsWidth() {
  const uint16_t start = MessageStart(Message::ConverterDiagram);
  const uint16_t end = static_cast<uint16_t>(start + MessageLength(Message::ConverterDiagram));
  uint16_t lineStart = start;
  uint8_t lineNumber = 0;
  constexpr uint8_t FirstDiagramLine = 9;  // after the leading line end, six text lines, one empty line
  for (uint16_t i = start; i < end; ++i) {
    if (MessageCatalogue.bytes[i] != '\n') continue;
    if (lineNumber >= FirstDiagramLine && i - lineStart - 1 > DiagramWidthLimit) return false;
    ++lineNumber;
    lineStart = static_cast<uint16_t>(i + 1);
  }
  return true;
}
static_assert(DiagramFitsWidth(), "a diagram line is wider than 69 characters");

}  // namespace

void ShowMessage(uint8_t n) {
  // A number past the last message finds the end of the catalogue and writes nothing.
  const uint16_t end = MessageCatalogue.length;
  uint16_t at = 0;
  while (n > 1 && at < end) {
    while (at < end && MessageCatalogue.bytes[at] != Separator) ++at;
    if (at < end) ++at;
    --n;
  }
  for (; at < end && MessageCatalogue.bytes[at] != Separator; ++at) {
    ConsoleWrite(&MessageCatalogue.bytes[at], 1);
    CheckIoStatus();
  }
}
