// The game's messages in English, by the id the core gives each one (game/messages.h), shown beneath the
// Japanese the game shows; and the one line the page says its own way.

const score = (n) => `Splendid! Your score this time is ${n}.`;
const unlock = (level, name, about) => [`You may now play level ${level}, "${name}".`,
  'Choose it with the level buttons above the sheet.', ...about];

const MESSAGES = {
  'score-zero': () => ['Too bad! Your score this time is 0.'],
  'score-perfect': (n) => [score(n), 'The best score ever at this level.', 'After all, 1000 is the full mark!'],
  'score-first': (n) => [score(n), 'The top score of this level.'],
  'score-second': (n) => [score(n), 'The second score of this level.'],
  'score-third': (n) => [score(n), 'The third score of this level.'],
  'score': (n) => [score(n)],
  'line-over': () => ['Line over!', 'That is a foul.'],
  'unlock-2': () => unlock(2, 'ColdDay', ['At level 2 the air is colder.',
    'The trick: sweep more, by what the temperature gauges show at the start.']),
  'unlock-3': () => unlock(3, 'Hard', ['Level 3 adds a faster game to level 2.',
    'It comes down to how fast and how precisely you sweep.']),
  'unlock-4': () => unlock(4, 'Wild', ['Level 4 adds uneven ice to level 3, and it is fast.',
    'Your plan of exactly where to sweep decides.']),
};

// The ids the page knows, for the check that every message of the core has its English.
export const MESSAGE_IDS = Object.keys(MESSAGES);

// The English lines of a message as the core raised it ({ id, number }); none for a message without an id.
export function english(message) {
  return MESSAGES[message.id]?.(message.number) ?? [];
}

// The desktop's announcement of a level sends the player to its menu bar, which the page has not: the page
// names its level buttons instead.
const PAGE_LINES = { 'unlock-2': { 1: 'シートの上のレベルのボタンで選んでみてください。' } };
PAGE_LINES['unlock-3'] = PAGE_LINES['unlock-4'] = PAGE_LINES['unlock-2'];

// The Japanese lines as the page shows them.
export function japanese(message) {
  const own = PAGE_LINES[message.id] ?? {};
  return message.lines.map((line, i) => own[i] ?? line);
}
