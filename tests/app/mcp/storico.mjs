// The assistant searches and saves the scrollback of a real session, with the official MCP SDK client against
// the real program: a loopback peer prints 3000 lines, "cerca" answers the matching lines with their numbers
// (plain text, regular expression, the limit, a bad expression), "salva_storico" writes text, ANSI and HTML
// files inside the assistant's folder only.
// Usage: node storico.mjs <nivara executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { ambiente, caricaSdk, Limite } from './banco.mjs';

const { Client, StdioClientTransport } = await caricaSdk();

const nivara = process.argv[2];
assert.ok(nivara, 'usage: node storico.mjs <nivara executable>');

// Line i: "riga i", with " alfa" on every hundredth and a red "rosso" on every thousandth.
const Righe = 3000;
function flusso() {
  let testo = '';
  for (let i = 0; i < Righe; ++i) {
    testo += `riga ${i}`;
    if (i % 100 === 42) testo += ' alfa';
    if (i % 1000 === 7) testo += ' \x1b[31mrosso\x1b[0m';
    testo += '\r\n';
  }
  return testo + 'fine del flusso';
}

const amb = ambiente('storico');
const server = net.createServer((presa) => {
  presa.on('error', () => {});
  presa.write(flusso());
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const client = new Client({ name: 'nivara-storico', version: '0.0.1' });
try {
  const transport = new StdioClientTransport({ command: nivara, args: ['--mcp'], env: amb.env, stderr: 'pipe' });
  await client.connect(transport);
  const chiama = async (strumento, args = {}) => {
    const result = await client.callTool({ name: strumento, arguments: args }, undefined, { timeout: Limite });
    return { result, text: result.content?.find((c) => c.type === 'text')?.text ?? '' };
  };
  const esito = (atteso) => async (strumento, args) => {
    const { result, text } = await chiama(strumento, args);
    assert.equal(result.isError, !atteso, `${strumento} ${JSON.stringify(args ?? {})}: ${text}`);
    return text;
  };
  const ok = esito(true);
  const errore = esito(false);

  const nomi = (await client.listTools()).tools.map((t) => t.name);
  assert.deepEqual(nomi.slice(-2), ['cerca', 'salva_storico']);

  await ok('salva_connessione', { nome: 'flusso', tipo: 'TCP', host: '127.0.0.1', numero_porta: server.address().port });
  const n = Number(/^\* (\d+): /m.exec(await ok('elenca_sessioni'))[1]);
  assert.match(await ok('connetti', { sessione: n, nome: 'flusso' }), /^ok, /);
  assert.match(await ok('leggi_uscita', { sessione: n, attesa_ms: Limite - 5000, fino_a: 'fine del flusso' }), /fine del flusso/);

  // Every matching line once, numbered from the oldest scrollback line (what the session printed before the
  // stream comes first: the stream's line i is line k + i).
  const prima = await ok('cerca', { sessione: n, testo: '^riga 0$', regex: true });
  const k = Number(/^(\d+): riga 0$/.exec(prima)?.[1] ?? assert.fail(prima));
  const alfa = (await ok('cerca', { sessione: n, testo: 'alfa' })).split('\n');
  assert.equal(alfa.length, 30);
  assert.equal(alfa[0], `${k + 42}: riga 42 alfa`);
  assert.equal(alfa[29], `${k + 2942}: riga 2942 alfa`);
  assert.equal(await ok('cerca', { sessione: n, testo: 'rosso', max: 2 }),
    `${k + 7}: riga 7 rosso\n${k + 1007}: riga 1007 rosso\n(altre 1 righe oltre il massimo di 2)`);
  assert.equal(await ok('cerca', { sessione: n, testo: '^riga 2[0-9]07 ', regex: true }), `${k + 2007}: riga 2007 rosso`);
  assert.equal(await ok('cerca', { sessione: n, testo: 'ALFA' }), 'nessuna riga contiene «ALFA»');
  assert.equal(await errore('cerca', { sessione: n, testo: 'riga (', regex: true }),
    'Espressione regolare non valida (posizione 7)');
  assert.equal(await errore('cerca', { sessione: n }), 'manca «testo»: il testo da cercare');
  assert.match(await errore('cerca', { sessione: n, testo: 'x', max: 'molte' }), /^argomento «max» non valido/);

  // Saved inside the assistant's folder, in the format the name asks for.
  const testo = await ok('salva_storico', { sessione: n, file: 'storico.txt' });
  const [, dove, righe] = /^ok: salvato (.+) \((\d+) righe\)$/.exec(testo) ?? assert.fail(testo);
  assert.ok(dove.startsWith(amb.base), dove);
  const scritto = fs.readFileSync(dove, 'utf8');
  assert.equal(scritto.split('\n').length - 1, Number(righe));
  assert.ok(scritto.includes('\nriga 0\nriga 1\n'), scritto.slice(0, 200));
  assert.ok(scritto.includes('\nriga 1007 rosso\n'));
  assert.ok(scritto.includes('\nriga 2999\nfine del flusso'), scritto.slice(-90));

  const cartella = path.dirname(dove);
  assert.match(await ok('salva_storico', { sessione: n, file: 'sotto/storico.ans' }), /^ok: salvato /);
  assert.ok(fs.readFileSync(path.join(cartella, 'sotto', 'storico.ans'), 'utf8').includes('riga 7 \x1b[0;38;5;1mrosso\x1b[0m\n'));
  assert.match(await ok('salva_storico', { sessione: n, file: 'storico.html' }), /^ok: salvato /);
  const html = fs.readFileSync(path.join(cartella, 'storico.html'), 'utf8');
  assert.ok(html.startsWith('<!DOCTYPE html>'));
  assert.match(html, /riga 7 <span style="color:#[0-9a-f]{6}">rosso<\/span>\n/);

  // Nothing outside the folder.
  assert.match(await errore('salva_storico', { sessione: n, file: '../fuori.txt' }), /fuori/);
  assert.match(await errore('salva_storico', { sessione: n, file: path.join(amb.base, 'fuori.txt') }), /./);
  assert.equal(fs.existsSync(path.join(amb.base, 'fuori.txt')), false);
  assert.equal(fs.existsSync(path.join(path.dirname(cartella), 'fuori.txt')), false);
  assert.equal(await errore('salva_storico', { sessione: 99, file: 'x.txt' }), 'sessione 99 non trovata');
  console.log('ok');
} finally {
  await client.close().catch(() => {});
  server.close();
  await amb.fine();
}
