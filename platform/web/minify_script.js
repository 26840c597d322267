// Writes a smaller copy of a script for the site: blanks, comments and local names gone, with
// Debian's terser, so that the sources in the tree stay as they are written. Names at the top
// of a script and properties are kept, since the page's scripts and the programs' share them.
//   node minify_script.js SOURCE OUTPUT
'use strict';
const fs = require('fs');
const {minify} = require('terser');

async function main([source, output]) {
  const code = fs.readFileSync(source, 'utf8');
  const result = await minify(code, {compress: true, mangle: true});
  fs.writeFileSync(output, result.code);
}

main(process.argv.slice(2)).catch((problem) => {
  console.error(`minify_script.js: ${problem.message || problem}`);
  process.exit(1);
});
