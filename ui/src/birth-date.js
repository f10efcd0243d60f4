// The date of birth as the player types it, in the order of the interface
// language, and as the native side takes it: year-month-day. The page keeps
// a field of its own rather than the engine's date input: the desktop
// engine's input takes digits only into its first part (a typed "03042012"
// became another date there), and its order and calendar follow the
// system's locale, not the launcher's language.
import { currentLanguage } from "./i18n.js";

// Each language's parts in the order they are typed, and the mark between
// them: ДД.ММ.ГГГГ in Russian, MM/DD/YYYY in English.
const ORDERS = {
  ru: { parts: ["day", "month", "year"], separator: "." },
  en: { parts: ["month", "day", "year"], separator: "/" },
};
const WIDTHS = { day: 2, month: 2, year: 4 };
const ALL_DIGITS = WIDTHS.day + WIDTHS.month + WIDTHS.year;

function orderOf(language) {
  return ORDERS[language] ?? ORDERS.ru;
}

const pad = (text, width) => text.padStart(width, "0");

// The stored date as the field shows it; a date in another form is shown
// as it came, for the player to see and mend.
export function formatBirthDate(iso, language = currentLanguage()) {
  const match = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(iso ?? "").trim());
  if (!match) return String(iso ?? "");
  const [, year, month, day] = match;
  const values = { year, month: pad(month, 2), day: pad(day, 2) };
  const { parts, separator } = orderOf(language);
  return parts.map((part) => values[part]).join(separator);
}

function isoOf(values) {
  return `${values.year}-${pad(values.month, 2)}-${pad(values.day, 2)}`;
}

// The typed text as the date the native side takes: `{ iso }`, with an
// empty text for an empty field (the native side then asks for a date), or
// `{ error }` when the text is no day, month and year. Whether the date
// exists and the age it gives are the native side's to decide. Read: the
// three parts in the language's order with any marks between them, the
// eight digits alone, and year-month-day.
export function readBirthDate(text, language = currentLanguage()) {
  const typed = String(text ?? "").trim();
  if (typed === "") return { iso: "" };
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(typed);
  if (iso) return { iso: isoOf({ year: iso[1], month: iso[2], day: iso[3] }) };
  // Another year-first text of digits and hyphens (a signed year, a part
  // missing) is the native side's to read, with its own messages.
  if (/^[-+0-9]*-[-+0-9]*$/.test(typed) && !/^\d{1,2}-/.test(typed)) return { iso: typed };
  const { parts } = orderOf(language);
  let groups = typed.split(/[^0-9]+/);
  if (groups.length === 1 && typed.length === ALL_DIGITS) {
    let at = 0;
    groups = parts.map((part) => {
      const group = typed.slice(at, at + WIDTHS[part]);
      at += WIDTHS[part];
      return group;
    });
  }
  if (groups.length !== parts.length) return { error: true };
  const values = {};
  for (const [index, part] of parts.entries()) {
    const group = groups[index];
    const fits = part === "year" ? group.length === 4 : group.length >= 1 && group.length <= 2;
    if (!fits) return { error: true };
    values[part] = group;
  }
  return { iso: isoOf(values) };
}

// While the player types, the marks appear between the parts, so the field
// reads as the date it will be: a part ends when it is full or when the
// player types the mark. Text that is no such beginning of a date (a pasted
// year-month-day, a digit too many) is left as it is, for the reading to
// take or refuse.
export function maskBirthDate(text, language = currentLanguage()) {
  const { parts, separator } = orderOf(language);
  const groups = [""];
  for (const char of String(text)) {
    const last = groups.length - 1;
    if (char >= "0" && char <= "9") {
      if (groups[last].length === WIDTHS[parts[last]]) {
        if (groups.length === parts.length) return text;
        groups.push("");
      }
      groups[groups.length - 1] += char;
    } else if (char === separator && groups[last] !== "" && groups.length < parts.length) {
      groups.push("");
    } else {
      return text;
    }
  }
  return groups.join(separator);
}

// What the field shows before the player types, in the language's order.
export function birthDatePattern(language = currentLanguage()) {
  const names =
    language === "en"
      ? { day: "DD", month: "MM", year: "YYYY" }
      : { day: "ДД", month: "ММ", year: "ГГГГ" };
  const { parts, separator } = orderOf(language);
  return parts.map((part) => names[part]).join(separator);
}
