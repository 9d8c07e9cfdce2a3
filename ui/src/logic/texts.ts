// The text functions the screen rules format with, bound to one language. The rules take them as
// an argument so that they can be tested against the shipped catalogue in either language.

import { formatError, lookup, type Catalogue, type Lang, type Values } from "../i18n/catalogue";
import { countWords, type Noun } from "../i18n/text";

export interface Texts {
  readonly lang: Lang;
  t(key: string, values?: Values): string;
  tError(error: unknown): string;
  tCount(n: number, noun: Noun): string;
}

export function textsFor(cat: Catalogue, lang: Lang): Texts {
  return {
    lang,
    t: (key, values) => lookup(cat, lang, key, values),
    tError: (error) => formatError(cat, lang, error),
    tCount: (n, noun) => countWords(n, noun, lang),
  };
}
