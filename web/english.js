// The game's messages as the page shows them: the Japanese and the core's English of each line (by the
// message's id, game/message_english.h), with the lines the page says its own way.

// The announcement of a level sends the desktop's player to its menu bar, which the page has not: the page names
// its level buttons instead.
const LEVEL_BUTTONS = { ja: 'シートの上のレベルのボタンで選んでみてください。', en: 'Choose it with the level buttons above the sheet.' };
export const PAGE_LINES = { 'unlock-2': { 1: LEVEL_BUTTONS }, 'unlock-3': { 1: LEVEL_BUTTONS }, 'unlock-4': { 1: LEVEL_BUTTONS } };

const own = (message, language, lines) => lines.map((line, i) => PAGE_LINES[message.id]?.[i]?.[language] ?? line);

// The Japanese lines of a message as the core raised it ({ id, lines }).
export function japanese(message) { return own(message, 'ja', message.lines); }

// Their English; none for a message without an id.
export function english(message) { return own(message, 'en', message.english ?? []); }
