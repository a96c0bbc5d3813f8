export const answer = 42;
console.log("h\u00e9llo", answer);
