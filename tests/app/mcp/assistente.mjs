// The assistant's calls as an agent makes them, with the official MCP SDK client against the real program:
// calls of one client side by side, a cancelled wait, progress while waiting, arguments of the wrong type,
// a bridge process that outlives its window, and a pipe folder planted by another user.
// Usage: node assistente.mjs <nivara executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { ambiente, avvia, caricaSdk, finche, Limite, pariEco, pausa } from './banco.mjs';

const { Client, StdioClientTransport } = await caricaSdk();

const nivara = process.argv[2];
assert.ok(nivara, 'usage: node assistente.mjs <nivara executable>');

async function cliente(nome, env) {
  const client = new Client({ name: nome, version: '0.0.1' });
  const transport = new StdioClientTransport({ command: nivara, args: ['--mcp'], env, stderr: 'pipe' });
  let errori = '';
  transport.stderr?.on('data', (d) => { errori += d; });
  await client.connect(transport);
  const chiama = async (strumento, args = {}, opzioni = {}) => {
    const result = await client.callTool({ name: strumento, arguments: args }, undefined, { timeout: Limite, ...opzioni });
    return { result, text: result.content?.find((c) => c.type === 'text')?.text ?? '' };
  };
  const esito = (atteso) => async (strumento, args, opzioni) => {
    const { result, text } = await chiama(strumento, args, opzioni);
    assert.equal(result.isError, !atteso, `${strumento} ${JSON.stringify(args ?? {})}: ${text}`);
    return text;
  };
  return { client, chiama, ok: esito(true), errore: esito(false), errori: () => errori };
}

const numeroDa = (testo, schema) => {
  const trovato = schema.exec(testo);
  assert.ok(trovato, `${testo} !~ ${schema}`);
  return Number(trovato[1]);
};

// One client: a call answers while its own read waits; the read, cancelled, ends at once in the window and
// takes nothing; a read with a progress token hears progress; wrong arguments are refused.
async function unCliente(argomenti) {
  const amb = ambiente('assistente');
  let eco, agente;
  try {
    eco = await pariEco();
    agente = await cliente('nivara-assistente', amb.env);
    const { ok, errore, chiama } = agente;
    await ok('salva_connessione', { nome: 'eco', tipo: 'TCP', host: '127.0.0.1', numero_porta: eco.porta });
    const n = numeroDa(await ok('elenca_sessioni'), /^\* (\d+): /m);

    // Arguments checked before anything is done; a read of a session that is not connected is a failure.
    if (argomenti) assert.equal(await errore('stato', { sessione: 'abc' }),
      'argomento «sessione» non valido: serve un numero intero, non «abc»');
    if (argomenti) assert.equal(await errore('stato', { sessione: 2.7 }),
      'argomento «sessione» non valido: serve un numero intero, non «2.7»');
    if (argomenti) assert.equal(await errore('invia', { sessione: n }), 'invia: manca «testo» (o «esadecimale»)');
    if (argomenti) assert.equal(await errore('leggi_uscita', { sessione: n, attesa_ms: 0 }), `(sessione ${n} non connessa)`);
    assert.match(await ok('stato', { sessione: String(n) }), new RegExp(`^ok: sessione ${n}: `));

    assert.match(await ok('connetti', { sessione: n, nome: 'eco' }), /^ok, /);
    await finche(() => eco.prese.length === 1, 'the echo peer sees the connection');

    // A read that waits far longer than the test; meanwhile the same client's calls are answered.
    const annulla = new AbortController();
    let finita = false;
    const attesa = chiama('leggi_uscita', { sessione: n, attesa_ms: 50000, fino_a: 'mai' }, { signal: annulla.signal })
      .then(() => 'answered', (e) => e.name ?? String(e))
      .finally(() => { finita = true; });
    await pausa(200);
    assert.match(await ok('elenca_sessioni'), new RegExp(`^\\* ${n}: `, 'm'));
    assert.match(await ok('stato', { sessione: n }), /^ok: /);
    assert.equal(finita, false, 'the read still waits');

    // Cancelled: the window ends the wait now, not at its 50 s.
    annulla.abort('basta');
    assert.notEqual(await attesa, 'answered');
    await finche(async () => /MCP: chiamata \d+ annullata dal cliente, finita dopo \d+ ms/.test(await ok('log', { righe: 200 })),
      'the window ends the cancelled wait', 20000);
    // It took nothing: what the peer sends next is all there for the next read.
    assert.equal(await ok('invia', { sessione: n, testo: 'dopo' }), 'ok, mandati 5 byte');
    assert.match(await ok('leggi_uscita', { sessione: n, attesa_ms: 20000, fino_a: 'eco: dopo' }), /eco: dopo/);

    // Progress while a read waits.
    const progressi = [];
    await chiama('leggi_uscita', { sessione: n, attesa_ms: 2500, fino_a: 'mai' }, { onprogress: (p) => progressi.push(p) });
    assert.ok(progressi.length >= 1, 'at least one progress notification');
    assert.match(progressi[0].message, /^in attesa da \d+ ms$/);
    assert.ok(progressi.every((p, i) => i === 0 || p.progress > progressi[i - 1].progress));
  } finally {
    await agente?.client.close().catch(() => {});
    eco?.chiudi();
    await amb.fine();
  }
}

// The window closes while a read waits: that call fails, the bridge process stays, and the next call starts
// a new window and is answered there.
async function finestraRiaperta() {
  const amb = ambiente('riaperta');
  let agente, eco;
  try {
    eco = await pariEco();
    agente = await cliente('nivara-riaperta', amb.env);
    const { ok, errore, chiama } = agente;
    await ok('salva_connessione', { nome: 'eco', tipo: 'TCP', host: '127.0.0.1', numero_porta: eco.porta });
    const n = numeroDa(await ok('elenca_sessioni'), /^\* (\d+): /m);
    assert.match(await ok('connetti', { sessione: n, nome: 'eco' }), /^ok, /);
    const [prima] = amb.finestre();
    assert.ok(prima);
    const inVolo = chiama('leggi_uscita', { sessione: n, attesa_ms: 40000, fino_a: 'mai' }).then(
      (r) => `answered: ${r.text}`, (e) => e.message);
    await pausa(300);
    process.kill(prima, 'SIGTERM');
    assert.match(await inVolo, /finestra di NIVARA chiusa/);
    await finche(() => !amb.finestre().includes(prima), 'the first window ends');

    assert.match(await ok('elenca_sessioni'), /^\* \d+: /m);
    const finestre = amb.finestre();
    assert.equal(finestre.length, 1, 'one new window');
    assert.notEqual(finestre[0], prima);
    assert.match(agente.errori(), /NIVARA: finestra chiusa; la prossima chiamata raggiunge o avvia una finestra nuova/);
    assert.match(await errore('stato', { sessione: 99 }), /^sessione 99 non trovata$/);
  } finally {
    await agente?.client.close().catch(() => {});
    eco?.chiudi();
    await amb.fine();
  }
}

// Without XDG_RUNTIME_DIR, another user's folder at the expected /tmp name: the pipe moves to the next
// private name, where window and bridge meet. With every name of the series taken, the bridge says so and
// starts no window at all.
async function cartellaPiantata() {
  const amb = ambiente('piantata');
  const tmp = path.join(amb.base, 'tmp');
  fs.mkdirSync(tmp, { mode: 0o700 });
  const env = { ...amb.env, TMPDIR: tmp };
  delete env.XDG_RUNTIME_DIR;
  const uid = os.userInfo().uid;
  const attesa = path.join(tmp, `nivara-${uid}`);
  const piantaDi = (cartella) => {
    fs.mkdirSync(cartella, { mode: 0o777 });
    fs.chmodSync(cartella, 0o777);
    if (uid === 0) fs.chownSync(cartella, 65534, 65534); // a real other user's folder where the test may
  };
  let agente;
  try {
    piantaDi(attesa);
    agente = await cliente('nivara-piantata', env);
    assert.match(await agente.ok('elenca_sessioni'), /^\* \d+: /m);
    assert.equal(amb.finestre().length, 1);
    assert.ok(fs.existsSync(path.join(`${attesa}-2`, amb.pipe)), 'the pipe is in the next private folder');
    assert.equal(fs.statSync(`${attesa}-2`).mode & 0o777, 0o700);
    assert.equal(fs.statSync(attesa).mode & 0o777, 0o777, 'the planted folder is left as it is');
    await agente.client.close();
    agente = undefined;
    await amb.chiudiFinestre();

    for (let i = 2; i <= 16; ++i) {
      fs.rmSync(`${attesa}-${i}`, { recursive: true, force: true });
      piantaDi(`${attesa}-${i}`);
    }
    const { fine } = avvia(nivara, ['--mcp'], env);
    const esito = await fine;
    assert.equal(esito.codice, 1, esito.errori);
    assert.match(esito.errori, /NIVARA: la pipe non si puo' aprire, nessuna finestra avviata: nessuna cartella privata per la pipe \(16 provate\): /);
    assert.equal(amb.finestre().length, 0, 'no window that could not listen');
  } finally {
    await agente?.client.close().catch(() => {});
    await amb.fine();
  }
}

// A third argument runs one of them only: argomenti, attesa, riaperta or piantata.
const scelto = process.argv[3];
const casi = { argomenti: () => unCliente(true), attesa: () => unCliente(false), riaperta: finestraRiaperta,
  piantata: cartellaPiantata };
const esiti = await Promise.allSettled(scelto ? [casi[scelto]()] : [unCliente(true), finestraRiaperta(), cartellaPiantata()]);
const fallito = esiti.find((e) => e.status === 'rejected');
if (fallito) throw fallito.reason;
console.log('MCP assistant calls: ok');
