// The assistant end to end: the official MCP SDK client starts the real `nivara --mcp`, whose bridge starts a
// window (offscreen, with its own settings folder and pipe), and calls every one of the tools against real
// peers: a loopback TCP echo peer, a socat serial pair whose far end the test plays, a bridge between two
// loopback peers, a macro from the settings file. Then two clients at once, a bridge that closes its input,
// a bridge that finds no window listening, and a window that closes while a read waits.
// Usage: node finestra.mjs <nivara executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { ambiente, avvia, caricaSdk, clienteMcp, coppiaSeriale, finche, Limite, pariEco, pariMuto, pausa } from './banco.mjs';

const { Client, StdioClientTransport } = await caricaSdk();

const nivara = process.argv[2];
assert.ok(nivara, 'usage: node finestra.mjs <nivara executable>');

const Strumenti = [
  'elenca_sessioni', 'nuova_sessione', 'chiudi_sessione', 'rinomina_sessione', 'stacca_sessione',
  'elenca_connessioni', 'stato', 'elenca_porte', 'connetti', 'salva_connessione', 'disconnetti', 'invia',
  'invia_tasto', 'leggi_uscita', 'leggi_schermo', 'schermata', 'pulisci', 'esadecimale', 'apri_ponte',
  'elenca_macro', 'esegui_macro', 'log',
];

// A macro kept in the settings file before the window starts: two lines 50 ms apart, the second with the
// escape notation for "!".
const Impostazioni = [
  '[macro.Saluto]',
  'invio = true',
  'pausa = 50',
  'tasto = Ctrl+Alt+1',
  'righe1 = uno',
  'righe2 = due\\x21',
  '',
].join('\n');

// The client's side of one bridge process: every call is counted, so that the end can check that each tool
// was called.
const chiamati = new Set();
function cliente(nome, env, argomenti = ['--mcp']) {
  return clienteMcp({ Client, StdioClientTransport }, nivara, nome, env, argomenti, (strumento) => chiamati.add(strumento));
}

const numeroDa = (testo, schema) => {
  const trovato = schema.exec(testo);
  assert.ok(trovato, `${testo} !~ ${schema}`);
  return Number(trovato[1]);
};

// With assistant access switched off in the settings, no window listens: the bridge starts one, which does
// not listen either, and after its attempts gives up with status 1. Runs beside the main scenario.
async function nessunaFinestra() {
  const spenta = ambiente('spenta', '[mcp]\nattivo = false\n');
  try {
    const { fine } = avvia(nivara, ['--mcp'], spenta.env);
    const esito = await fine;
    assert.equal(esito.codice, 1, `status ${esito.codice} ${esito.segnale ?? ''}: ${esito.errori}`);
    assert.match(esito.errori, new RegExp(`NIVARA: la finestra non risponde sulla pipe ${spenta.pipe}\\n`));
    assert.equal(esito.uscita, '');
    assert.equal(spenta.finestre().length, 1, 'the bridge started one window, which does not listen');
  } finally {
    await spenta.fine();
  }
}

async function scenario() {
  const amb = ambiente('e2e', Impostazioni);
  const lato = {};
  let eco, seriale, primo;
  try {
    eco = await pariEco();
    lato.a = await pariMuto();
    lato.b = await pariMuto();
    seriale = await coppiaSeriale(amb.base);
    primo = cliente('nivara-e2e', amb.env);
    // The bridge finds no window, starts one, and answers initialize once its pipe is up.
    assert.equal(amb.finestre().length, 0);
    await primo.connetti();
    assert.equal(primo.client.getServerVersion().name, 'nivara');
    assert.equal(amb.finestre().length, 1, 'the bridge started one window');
    const { tools } = await primo.client.listTools();
    // The 22 in their order, then the serial line's tools.
    assert.deepEqual(tools.map((t) => t.name).slice(0, Strumenti.length), Strumenti);
    const nomi = tools.map((t) => t.name);
    // The serial line's tools after the 22, the session log, the file transfers, the agent's command tool, search and saving.
    const serie = ['linee_seriali', 'invia_break', 'imposta_seriale', 'registra', 'invia_file', 'ricevi_file', 'esegui', 'cerca', 'salva_storico'].map((nome) => nomi.indexOf(nome));
    assert.ok(serie[0] >= Strumenti.length && serie.every((v, i) => i === 0 || v > serie[i - 1]), `order: ${nomi}`);
    const { ok, errore, chiama } = primo;

    // Listings before anything is saved.
    assert.equal(await ok('elenca_connessioni'), 'nessuna connessione salvata (salva_connessione per crearne una)');
    assert.equal(await ok('elenca_macro'), 'Saluto [Ctrl+Alt+1]: uno | due\\x21 (pausa 50 ms)');
    assert.match(await ok('elenca_porte'), /^seriali: /);
    const iniziale = numeroDa(await ok('elenca_sessioni'), /^\* (\d+): .* \(non connessa\) \[scheda\]$/);

    // Saving connections, and the refusals.
    const salva = async (nome, campi) => assert.equal(await ok('salva_connessione', { nome, ...campi }), `ok, salvata «${nome}»`);
    await salva('eco', { tipo: 'TCP', host: '127.0.0.1', numero_porta: eco.porta });
    await salva('lato A', { tipo: 'TCP', host: '127.0.0.1', numero_porta: lato.a.porta });
    await salva('lato B', { tipo: 'TCP', host: '127.0.0.1', numero_porta: lato.b.porta });
    await salva('telnet', { tipo: 'Telnet', host: '127.0.0.1' });
    if (seriale) await salva('banco', { tipo: 'Seriale', porta: seriale.a, baud: 115200 });
    assert.equal(await errore('salva_connessione', { nome: 'x', tipo: 'tcp', host: 'h' }), 'tipo non valido: tcp');
    assert.equal(await errore('salva_connessione', { nome: 'a[1]', tipo: 'TCP', host: 'h' }),
      "il nome non puo' contenere [ ] = ; #");
    assert.equal(await errore('salva_connessione', { tipo: 'TCP' }), 'invalid_argument: missing argument «nome»');
    const elenco = await ok('elenca_connessioni');
    assert.match(elenco, new RegExp(`^eco — TCP 127\\.0\\.0\\.1:${eco.porta}$`, 'm'));
    assert.match(elenco, /^telnet — Telnet 127\.0\.0\.1:23$/m);

    // The terminal the window opened, connected to the echo peer.
    const n = iniziale;
    assert.match(await ok('stato', { sessione: n }), new RegExp(`^ok: sessione ${n}: non connessa; terminale \\d+x\\d+$`));
    assert.equal(await errore('invia', { sessione: n, testo: 'x' }), `sessione ${n} non connessa`);
    assert.equal(await errore('leggi_uscita', { sessione: n, attesa_ms: 0 }), `(sessione ${n} non connessa)`);
    assert.equal(await errore('connetti', { sessione: n, nome: 'nessuna' }), 'connessione «nessuna» non trovata');
    assert.equal(await ok('connetti', { sessione: n, nome: 'eco' }),
      `ok, sessione ${n} connessa a «eco» (TCP 127.0.0.1:${eco.porta})`);
    await finche(() => eco.prese.length === 1, 'the echo peer sees the connection');
    assert.match(await ok('stato', { sessione: n }),
      new RegExp(`^ok: sessione ${n}: connessa a «eco»: .*; terminale \\d+x\\d+; invio=CR eco=False lf->crlf=True$`));
    assert.match(await ok('elenca_sessioni'), new RegExp(`^\\* ${n}: .* \\(connessa: TCP 127\\.0\\.0\\.1:${eco.porta}\\) \\[scheda\\]$`, 'm'));
    assert.match(await ok('elenca_connessioni'), new RegExp(`^eco — TCP 127\\.0\\.0\\.1:${eco.porta} \\[aperta nella sessione ${n}\\]$`, 'm'));

    // Text and keys to the peer; its answer read up to the prompt, then the screen.
    assert.equal(await ok('leggi_uscita', { sessione: n, attesa_ms: 0 }), '(niente di nuovo in 0 ms)');
    assert.equal(await ok('invia', { sessione: n, testo: 'ls' }), 'ok, mandati 3 byte');
    await finche(() => eco.ha('ls\r'), 'the peer receives ls CR');
    assert.equal(await ok('leggi_uscita', { sessione: n, attesa_ms: Limite, fino_a: '> ' }), 'eco: ls\n> ');
    assert.equal(await ok('invia', { sessione: n, testo: 'è', invio: false }), 'ok, mandati 2 byte');
    assert.equal(await ok('invia_tasto', { sessione: n, tasto: ' Ctrl + C ' }), 'ok');
    await finche(() => eco.ha('\xc3\xa8\x03'), 'the peer receives è and Ctrl+C');
    assert.equal(await ok('invia_tasto', { sessione: n, tasto: 'F12' }), 'ok');
    await finche(() => eco.ha('\x1b[24~'), 'the peer receives F12');
    assert.match(await errore('invia_tasto', { sessione: n, tasto: 'f13' }), /^tasto sconosciuto: f13\ntasti validi: /);
    assert.equal(await ok('invia_tasto', { sessione: n, tasto: 'invio' }), 'ok');
    assert.match(await ok('leggi_uscita', { sessione: n, attesa_ms: Limite, fino_a: '> ' }), /^eco: è\n> $/);
    const schermo = await ok('leggi_schermo', { sessione: n, storico: 10 });
    assert.match(schermo, /^eco: ls$/m);
    assert.match(schermo, new RegExp(`\\n\\[sessione ${n}; cursore riga \\d+, colonna 3; \\d+x\\d+\\]$`));
    // The same lines searched and saved (storico.mjs covers both in full).
    assert.match(await ok('cerca', { sessione: n, testo: 'eco: ls' }), /^\d+: eco: ls$/m);
    assert.match(await ok('salva_storico', { sessione: n, file: 'schermo.txt' }), /^ok: salvato .*schermo\.txt \(\d+ righe\)$/);

    // The picture of the terminal: a real PNG.
    const foto = await chiama('schermata', { sessione: n });
    assert.equal(foto.result.isError, false, foto.text);
    const immagine = foto.result.content.find((c) => c.type === 'image');
    assert.ok(immagine, JSON.stringify(foto.result.content.map((c) => c.type)));
    assert.equal(immagine.mimeType, 'image/png');
    const png = Buffer.from(immagine.data, 'base64');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.subarray(12, 16).toString('latin1'), 'IHDR');
    assert.ok(png.readUInt32BE(16) > 0 && png.readUInt32BE(20) > 0);
    assert.equal(await errore('schermata', { sessione: 99 }), 'schermata non riuscita (sessione 99)');

    // Hex view, then clearing: the screen shows the dump, then nothing of it.
    assert.equal(await ok('esadecimale', { sessione: n }), 'ok');
    await ok('invia', { sessione: n, testo: 'hex' });
    await ok('leggi_uscita', { sessione: n, attesa_ms: Limite, fino_a: '> ' });
    assert.match(await ok('leggi_schermo', { sessione: n }), /65 63 6f 3a/i); // "eco:" as bytes
    assert.equal(await ok('esadecimale', { sessione: n, attivo: false }), 'ok');

    // The session log through the assistant: a raw file of what came, closed with its size.
    const registro = await ok('registra', { sessione: n, formato: 'grezzo' });
    assert.match(registro, /^ok: registro in .*\.log$/);
    await ok('invia', { sessione: n, testo: 'log' });
    await ok('leggi_uscita', { sessione: n, attesa_ms: Limite, fino_a: '> ' });
    const chiuso = await ok('registra', { sessione: n, attivo: false });
    assert.match(chiuso, /^ok: registro chiuso \(\d+ byte\)$/);
    const fileRegistro = registro.slice('ok: registro in '.length);
    assert.equal(fs.statSync(fileRegistro).size, Number(chiuso.match(/\((\d+) byte/)[1]));
    assert.ok(fs.readFileSync(fileRegistro, 'latin1').includes('eco: log'));
    assert.equal(await errore('registra', { sessione: n, attivo: false }), `sessione ${n}: nessun registro in corso`);
    assert.equal(await ok('pulisci', { sessione: n }), 'ok');
    assert.doesNotMatch(await ok('leggi_schermo', { sessione: n, storico: 5000 }), /eco:/);

    // Name and window.
    assert.equal(await ok('rinomina_sessione', { sessione: n, nome: 'banco prova' }), `ok, sessione ${n}: «banco prova»`);
    assert.equal(await ok('stacca_sessione', { sessione: n }), 'ok');
    assert.match(await ok('elenca_sessioni'), new RegExp(`^. ${n}: banco prova \\(connessa: .*\\) \\[finestra\\]$`, 'm'));
    assert.match(await ok('stato', { sessione: n }), /; in una finestra sua$/);
    assert.equal(await ok('stacca_sessione', { sessione: n, staccata: true }), 'ok');
    assert.equal(await ok('stacca_sessione', { sessione: n, staccata: false }), 'ok');
    assert.match(await ok('elenca_sessioni'), new RegExp(`^. ${n}: banco prova \\(connessa: .*\\) \\[scheda\\]$`, 'm'));
    assert.match(await ok('rinomina_sessione', { sessione: n, nome: '' }), new RegExp(`^ok, sessione ${n}: «.+»$`));

    // The macro of the settings file: both lines reach the peer, the second through the escape notation.
    assert.equal(await ok('esegui_macro', { sessione: n, nome: 'Saluto' }),
      `ok, macro «Saluto» mandata alla sessione ${n} (2 righe)`);
    await finche(() => eco.ha('uno\rdue!\r'), 'the peer receives both lines of the macro');
    assert.match(await ok('leggi_uscita', { sessione: n, attesa_ms: Limite, fino_a: 'eco: due!' }), /eco: uno\n> eco: due!/);
    assert.equal(await errore('esegui_macro', { sessione: n, nome: 'manca' }), 'macro «manca» non trovata');
    assert.equal(await errore('esegui_macro', { sessione: 99, nome: 'Saluto' }), 'sessione 99 non trovata');

    // The serial pair: the test answers as the device.
    if (seriale) {
      const aperta = await ok('nuova_sessione', { connessione: 'banco' });
      const s = numeroDa(aperta, /^ok, sessione (\d+) connessa a «banco»$/);
      assert.match(await ok('stato', { sessione: s }), new RegExp(`^ok: sessione ${s}: connessa a «banco»: .*; invio=CR eco=False lf->crlf=True$`));
      assert.equal(await ok('invia', { sessione: s, testo: 'AT' }), 'ok, mandati 3 byte');
      await finche(() => seriale.ricevuti.toString('latin1') === 'AT\r', 'the device receives AT CR');
      seriale.scrivi('\r\nOK\r\n');
      assert.equal(await ok('leggi_uscita', { sessione: s, attesa_ms: Limite, fino_a: 'OK\n' }), '\nOK\n');
      // The serial line: a pseudo-terminal tells no modem lines (tested with a stand-in in the C++ tests), takes a
      // BREAK, and changes speed, format and flow while connected.
      assert.match(await errore('linee_seriali', { sessione: s, dtr: true }), new RegExp(`^sessione ${s}: linee`));
      assert.equal(await ok('invia_break', { sessione: s }), 'ok: BREAK di 250 ms');
      assert.equal(await ok('imposta_seriale', { sessione: s, baud: 250000, formato: '7e1', flusso: 'RTS/CTS' }),
        'ok: 250000 7E1 flusso=RTS/CTS');
      assert.match(await ok('stato', { sessione: s }), / 250000 7E1; /);
      assert.equal(await errore('imposta_seriale', { sessione: s, formato: '8X1' }), `sessione ${s}: parita' non valida: 8X1`);
      assert.equal(await ok('invia', { sessione: s, testo: 'AT' }), 'ok, mandati 3 byte');
      await finche(() => seriale.ricevuti.toString('latin1').endsWith('AT\rAT\r'), 'the device still receives after the change');
      for (const [strumento, args] of [['linee_seriali', {}], ['invia_break', { durata_ms: 100 }], ['imposta_seriale', { baud: 9600 }]])
        assert.equal(await errore(strumento, { sessione: n, ...args }), `sessione ${n}: non e' una porta seriale`);
      assert.equal(await ok('disconnetti', { sessione: s }), 'ok');
      assert.equal(await ok('disconnetti', { sessione: s }), 'ok, non era connessa');
      assert.equal(await ok('chiudi_sessione', { sessione: s }), `ok, chiusa la sessione ${s}`);
    } else {
      console.log('serial pair skipped: socat is not installed');
    }

    // A bridge between the two silent peers: what each far end sends arrives at the other, and the capture
    // shows both directions.
    assert.match(await errore('apri_ponte', { a: 'lato A', b: 'nessuna' }), /^ponte non aperto \(sessione \d+\): /);
    const ponte = await ok('apri_ponte', { a: 'lato A', b: 'lato B' });
    const p = numeroDa(ponte, /^ok, ponte nella sessione (\d+): A «lato A» ⇄ B «lato B» \(leggi_uscita mostra il traffico\)$/);
    await finche(() => lato.a.presa && lato.b.presa, 'both sides of the bridge connected');
    assert.equal(await ok('esadecimale', { sessione: p, attivo: false }), 'ok'); // both columns to text
    lato.a.presa.write('dalla A\r\n');
    await finche(() => lato.b.testo() === 'dalla A\r\n', 'B receives what A sent');
    lato.b.presa.write('dalla B\r\n');
    await finche(() => lato.a.testo() === 'dalla B\r\n', 'A receives what B sent');
    const traffico = await ok('leggi_uscita', { sessione: p, attesa_ms: Limite, fino_a: 'dalla B' });
    assert.match(traffico, /A→B [^]*dalla A[^]*B→A [^]*dalla B/);
    assert.equal(await errore('esegui_macro', { sessione: p, nome: 'Saluto' }), 'un ponte non si scrive: si ascolta');
    assert.match(await errore('esegui', { sessione: p, comando: 'ls' }), /^sessione \d+: e' un ponte/);
    assert.equal((await chiama('invia', { sessione: p, testo: 'mai' })).result.isError, true);
    assert.equal(await ok('chiudi_sessione', { sessione: p }), `ok, chiusa la sessione ${p}`);
    await finche(() => lato.a.presa.readableEnded || lato.a.presa.destroyed, 'the bridge closed side A');
    assert.equal(lato.a.testo() + lato.b.testo(), 'dalla B\r\ndalla A\r\n', 'nothing typed into the bridge was sent');

    // A second client at the same time: its calls are answered while the first one's read is waiting, and
    // the output it triggers ends that read.
    const secondo = cliente('nivara-e2e-2', amb.env, ['--aggiornamenti', '--mcp']); // --mcp wins
    await secondo.connetti();
    assert.equal((await secondo.client.listTools()).tools.length, tools.length);
    const attesa = primo.ok('leggi_uscita', { sessione: n, attesa_ms: 2 * Limite, fino_a: 'eco: svegliati' });
    await pausa(200);
    assert.match(await secondo.ok('elenca_sessioni'), new RegExp(`^. ${n}: `, 'm'));
    assert.equal(await secondo.ok('invia', { sessione: n, testo: 'svegliati' }), 'ok, mandati 10 byte');
    assert.match(await attesa, /eco: svegliati/);
    await secondo.client.close();
    assert.equal(amb.finestre().length, 1, 'no second window');
    await finche(async () => /MCP: cliente scollegato \(nivara-e2e-2 0\.0\.1\)/.test(await ok('log', { righe: 2000 })),
      'the window logs the second client leaving');

    // A bridge whose input ends: status 0.
    const grezzo = avvia(nivara, ['--mcp'], amb.env);
    grezzo.processo.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
    await finche(() => grezzo.esito.uscita.includes('"id":1'), 'the ping is answered');
    grezzo.processo.stdin.end();
    const finito = await grezzo.fine;
    assert.equal(finito.codice, 0, finito.errori);
    assert.equal(finito.uscita, '{"jsonrpc":"2.0","id":1,"result":{}}\n');

    // The log: the last entries, clamped.
    const righe = (await ok('log', { righe: 0 })).split('\n');
    assert.equal(righe.length, 1);
    assert.match(await ok('log', { righe: 2000 }), /connessione salvata da Claude: eco \(TCP 127\.0\.0\.1:/);

    // A session that cannot connect stays open; closing unknown and closed ones.
    const rotta = await errore('nuova_sessione', { connessione: 'nessuna' });
    const r = numeroDa(rotta, /^sessione (\d+) creata ma non connessa: connessione «nessuna» non trovata$/);
    assert.match(await ok('elenca_sessioni'), new RegExp(`^. ${r}: .* \\(non connessa\\) \\[scheda\\]$`, 'm'));
    assert.equal(await ok('chiudi_sessione', { sessione: r }), `ok, chiusa la sessione ${r}`);
    assert.equal(await errore('chiudi_sessione', { sessione: r }), `sessione ${r} non trovata`);
    assert.equal(await errore('stato', { sessione: r }), `sessione ${r} non trovata`);
    assert.equal(await errore('leggi_uscita', { sessione: r, attesa_ms: 0 }), `sessione ${r} non trovata`);
    assert.match(await ok('nuova_sessione', {}), /^ok, sessione \d+ \(non connessa\)$/);

    // Without "sessione", the session tools act on the active one.
    const attiva = numeroDa(await ok('elenca_sessioni'), /^\* (\d+): /m);
    assert.match(await ok('stato'), new RegExp(`^ok: sessione ${attiva}: `));
    assert.equal(await ok('disconnetti', { sessione: n }), 'ok');
    assert.equal(await errore('leggi_uscita', { sessione: n, attesa_ms: 0 }),
      `(sessione ${n} non connessa)\n[connessione chiusa: disconnesso da Claude]`);

    // The file tools reach only the assistant's folder: anything else is refused, naming that folder, and
    // nothing starts.
    const solo = /: l'assistente puo' usare solo file nella cartella «.*NIVARA»$/;
    assert.match(await errore('invia_file', { sessione: n, file: '/etc/passwd', protocollo: 'zmodem' }),
      new RegExp("^percorso «/etc/passwd» non consentito" + solo.source));
    assert.match(await errore('invia_file', { sessione: n, file: '../fuori.bin' }), solo);
    assert.match(await errore('ricevi_file', { sessione: n, cartella: '/tmp', attesa_ms: 0 }), solo);
    assert.doesNotMatch(await ok('stato', { sessione: n }), /trasferimento/);

    for (const strumento of Strumenti) assert.ok(chiamati.has(strumento), `${strumento} was not called`);

    // The window closes while a read waits far longer than the test does: the window ends, and the read
    // with it.
    assert.match(await ok('connetti', { sessione: n, nome: 'eco' }), /^ok, /);
    const sospesa = primo.chiama('leggi_uscita', { sessione: n, attesa_ms: 120000, fino_a: 'mai' })
      .then(() => 'answered', () => 'cut');
    await pausa(300);
    const [finestra] = amb.finestre();
    process.kill(finestra, 'SIGTERM');
    await finche(() => amb.finestre().length === 0, 'the window ends although a read is waiting', Limite);
    assert.ok(['answered', 'cut'].includes(await sospesa));
  } finally {
    await primo?.client.close().catch(() => {});
    eco?.chiudi();
    lato.a?.chiudi();
    lato.b?.chiudi();
    await seriale?.chiudi();
    await amb.fine();
  }
}

// Both to the end, each cleaning up after itself, before a failure is told.
const esiti = await Promise.allSettled([scenario(), nessunaFinestra()]);
const fallito = esiti.find((e) => e.status === 'rejected');
if (fallito) throw fallito.reason;
console.log('MCP end to end: ok');
